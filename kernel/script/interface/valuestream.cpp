/*
 * Two recursive walks steered by the kind of a DataType. The first counts the stream words one
 * value takes and hands -1 up through the levels once a part does not fit into the words left. The
 * second follows a live value through list, dict and struct storage and gathers the addresses of
 * cells whose entity is in a given list. Those addresses point into the containers' own storage,
 * so they hold only while that storage stays in place.
 */
#include "kernel/script/interface/valuestream.h"

#include <algorithm>

#include "kernel/script/interface/dicttype.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/structtype.h"

int64_t MeasureValueStream(const DataType* type, const StreamWord* cells, int64_t available) {
  switch (type->GetKind()) {
    case DATATYPE_STRING: {
      if (available < 1) return -1;
      // The word holds the length that follows it. Adding in 64 bits keeps a huge length from
      // wrapping: a length of 5 takes 6 words and needs available to be at least 6.
      const int64_t used = 1 + static_cast<int64_t>(cells[0]);
      return used <= available ? used : -1;
    }
    case DATATYPE_LIST:
    case DATATYPE_DICT: {
      if (available < 1) return -1;
      const int64_t n = cells[0];
      if (n > available) return -1;  // every element takes a cell at least
      int64_t used = 1;
      const bool isList = type->GetKind() == DATATYPE_LIST;
      const DataType* valueType = isList ? static_cast<const ListType*>(type)->GetElementType()
                                         : static_cast<const DictType*>(type)->GetValueType();
      for (int64_t i = 0; i < n; ++i) {
        if (!isList) {
          // A dict entry is its key in string form followed directly by the value, so both are
          // measured from the running offset.
          const int64_t key = MeasureValueStream(g_stringType, cells + used, available - used);
          if (key < 0) return -1;
          used += key;
        }
        const int64_t value = MeasureValueStream(valueType, cells + used, available - used);
        if (value < 0) return -1;
        used += value;
      }
      return used;
    }
    case DATATYPE_STRUCT: {
      const StructType* structType = static_cast<const StructType*>(type);
      int64_t used = 0;
      for (int k = 0; k < structType->GetFieldCount(); ++k) {
        const int64_t field = MeasureValueStream(structType->GetField(k).m_type, cells + used, available - used);
        if (field < 0) return -1;
        used += field;
      }
      return used;
    }
    default: {
      if (available < 0) return -1;
      const int64_t used = type->SkipInStream(cells);
      return used >= 0 && used <= available ? used : -1;
    }
  }
}


void DataType::CollectEntityCells(ValueCell* value, const vec<Entity*>& entities, vec<ValueCell*>& out) const {
  switch (m_kind) {
    case DATATYPE_ENTITY: {
      Entity* entity = static_cast<Entity*>(GetCellPointer(value));
      // The binary search needs entities sorted by address in ascending order; a null cell is
      // never collected.
      if (entity && std::binary_search(entities.begin(), entities.end(), entity)) out.PushBack(value);
      return;
    }
    case DATATYPE_LIST: {
      const ListType* list = static_cast<const ListType*>(this);
      ListStorage* storage = ListType::GetStorage(value);
      if (!storage || !list->GetElementType()->UsesKind(DATATYPE_ENTITY)) return;
      const int cells = list->GetElementCellCount();
      // Storage counts cells, not elements: with two cells per element and a count of 6, the walk
      // visits 0, 2 and 4.
      for (int i = 0; i + cells <= storage->Count(); i += cells)
        list->GetElementType()->CollectEntityCells(&(*storage)[i], entities, out);
      return;
    }
    case DATATYPE_DICT: {
      const DictType* dict = static_cast<const DictType*>(this);
      DictMap* map = DictType::GetMap(value);
      if (!map || !dict->GetValueType()->UsesKind(DATATYPE_ENTITY)) return;
      for (auto it = map->begin(); it != map->end(); ++it)
        dict->GetValueType()->CollectEntityCells(it->GetValue().m_cells, entities, out);
      return;
    }
    case DATATYPE_STRUCT: {
      const StructType* structType = static_cast<const StructType*>(this);
      for (int k = 0; k < structType->GetFieldCount(); ++k) {
        ValueCell* field = structType->GetFieldCells(value, k);
        if (field) structType->GetField(k).m_type->CollectEntityCells(field, entities, out);
      }
      return;
    }
    default:
      return;
  }
}
