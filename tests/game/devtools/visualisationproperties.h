/*
 * Looks a property name up in a fixed table and lets the result choose the access path. A name
 * with an id is read or written through a local buffer of value cells, and a name without one is
 * passed to the ScriptKit as it is. VisualisationGet and VisualisationSet share the look-up, so a
 * test uses the same call for both kinds of property. An id of 0 stands for "not in the table", so
 * no entry may carry it.
 */
#pragma once
// The properties of the animation visualisation types that are known by id
// (no name of theirs gives their ids), and a test mix-in that reads and
// writes them by id and every other property by name.
#include <cstring>

#include "kernel/script/runtime/authoring.h"
#include "tests/support/scriptkit.h"

// The comparison is exact and case-sensitive: "_eItem" does not match "_eitem", gets 0 and is then
// treated as a property known by name. The name must not be null, since strcmp reads it.
inline uint32_t VisualisationPropertyId(const char* name) {
  static const struct {
    const char* name;
    uint32_t id;
  } kIds[] = {
      {"_eboxspr", 0x9f7704ccu},
      {"_eboxtext", 0x8afe1a09u},
      {"_eboxtextbg", 0x07091a24u},
      {"_emoretoshowspr", 0x59fed4a7u},
      {"_einfodisplayspr", 0x17a66e82u},
      {"_einfotextlist", 0x01314317u},
      {"_eitem", 0x7a7d4970u},
      {"_eanimationctrl", 0x04370efdu},
      {"_nbottompos", 0x56fc308cu},
      {"_iinfotextcount", 0xc1e6a1cfu},
      {"_vposition", 0x073caa96u},
      {"_tpendingdelay", 0xf4d8fe3au},
      {"_eextra", 0xa0d38552u},
      {"_vextra1", 0xfe4816bbu},
      {"_vextra2", 0x42cd3b03u},
      {"_vcolor1", 0xbbd8dda9u},
      {"_vcolor2", 0x8a19a15bu},
      {"_vcolor3", 0xffca8928u},
      {"_vcolor4", 0x21655763u},
      {"_vcolor5", 0x259b07acu},
      {"_vcolor6", 0x1f3ad0e1u},
      {"_vlayercolor", 0x4dc2fcb8u},
      {"_vlayercolor2", 0x9d3f321cu},
      {"_vfallbacktogroupcolor", 0xbccd6062u},
      {"_vfallbacktogroupcolor2", 0xf118d65au},
      {"_vhighlightcolor", 0x4e9018d8u},
      {"_vhighlightcolor2", 0xa2c5f731u},
      {"_vtransitioncolor", 0xa89103ccu},
      {"_vtransitioncolor2", 0x0ddb57d1u},
      {"_vtogroupcolor", 0x056224c8u},
      {"_vtogroupcolor2", 0xd59fea6cu},
      {"_vfallbackcolor", 0xa455bae3u},
      {"_vfallbackcolor2", 0x36591ae0u},
      {"_vinactivelayercolor", 0xedbaf480u},
      {"_vinactivelayercolor2", 0x3d473a24u},
      {"_vcolor7", 0xaf077d6eu},
      {"_vcolor8", 0x76cb690eu},
      {"_vcolor9", 0x61f6c2e5u},
      {"_vcolor10", 0xcb114807u},
      {"_vcolor11", 0xa80e457au},
      {"_vcolor12", 0xdcdf1415u},
      {"_vcolor13", 0x30a87db0u},
      {"_titemlist", 0x8f733237u},
      {"_tactionitemlist", 0x49f1dd17u},
      {"_trequesteritem", 0xf2f449cfu},
      {"_ewaitingfordeletelist", 0x2a2b00a2u},
      {"_bstopmodeinit", 0x82a7bf56u},
      {"_bstop", 0x22bb3a89u},
      {"_vextraposition", 0x7bf53522u},
      {"_vrequesterposition", 0xf367c5feu},
      {"_vitemposition", 0x055d68fau},
      {"_ifirsthiddenaction", 0x3361bbadu},
      {"_eactiveanimationctrl", 0x1b482a78u},
      {"_tclickenabled", 0xc160e24eu},
  };
  for (const auto& entry : kIds) {
    // The scan stops at the first match, so a name entered twice would keep the id of its earlier
    // row.
    if (std::strcmp(entry.name, name) == 0) return entry.id;
  }
  return 0;
}

template <typename T>
T VisualisationGet(ScriptKit& kit, Entity* e, const char* name) {
  // T decides how the raw cells are decoded, so it has to be the property's own type.
  const uint32_t id = VisualisationPropertyId(name);
  if (!id) return kit.Property<T>(e, name);
  ValueCell cells[kMaxValueCells] = {};
  ReadPropertyById(e, id, cells);
  return CellTraits<T>::Read(cells);
}

template <typename T>
void VisualisationSet(ScriptKit& kit, Entity* e, const char* name, const T& value) {
  const uint32_t id = VisualisationPropertyId(name);
  // SetPropertyValue's void result is returned to leave early; the write by id below is for names
  // with an id.
  if (!id) return kit.SetPropertyValue(e, name, value);
  ValueCell cells[kMaxValueCells] = {};
  CellTraits<T>::Write(cells, value);
  WritePropertyById(e, id, cells);
}
