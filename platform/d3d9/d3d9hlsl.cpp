#include "platform/d3d9/d3d9hlsl.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv-tools/libspirv.h>
#include <spirv_cross/spirv_cross_c.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// ---- semantics -------------------------------------------------------------

// A semantic name owning a run of locations: index i of the name takes
// location first + i.
struct SemanticSlots {
  const char* name;
  int first;
  uint32_t count;
};

// Vertex inputs: the attribute locations (GL offers 16).
const SemanticSlots kVertexInputSlots[] = {
    {"POSITION", 0, 1}, {"POSITIONT", 0, 1}, {"BLENDWEIGHT", 1, 1}, {"BLENDINDICES", 2, 1}, {"NORMAL", 3, 1},
    {"COLOR", 4, 2},    {"TANGENT", 6, 1},   {"BINORMAL", 7, 1},    {"TEXCOORD", 8, 8},
};

// Vertex outputs and pixel inputs.
const SemanticSlots kInterpolantSlots[] = {
    {"COLOR", 0, 2},    {"TEXCOORD", 2, 10}, {"NORMAL", 12, 2},      {"TANGENT", 14, 1},     {"BINORMAL", 15, 1},
    {"FOG", 16, 1},     {"POSITION", 17, 4}, {"BLENDWEIGHT", 21, 1}, {"BLENDINDICES", 22, 1},
};

// Pixel outputs: draw buffers.
const SemanticSlots kPixelOutputSlots[] = {{"COLOR", 0, 4}, {"SV_TARGET", 0, 4}};

// The declaration usages by their D3DDECLUSAGE value.
const char* const kDeclarationUsageNames[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL", "PSIZE",
                                              "TEXCOORD", "TANGENT",     "BINORMAL",     "TESSFACTOR", "POSITIONT",
                                              "COLOR",    "FOG",         "DEPTH",        "SAMPLE"};
static_assert(sizeof(kDeclarationUsageNames) / sizeof(kDeclarationUsageNames[0]) == D3DDECLUSAGE_SAMPLE + 1,
              "one name per declaration usage");

// "TEXCOORD3" into "TEXCOORD" and 3 (upper case, index 0 when none).
void SplitSemantic(const char* semantic, std::string* name, uint32_t* index) {
  std::string upper;
  for (const char* c = semantic; *c; ++c) upper += static_cast<char>(toupper(static_cast<unsigned char>(*c)));
  size_t digits = upper.size();
  while (digits > 0 && isdigit(static_cast<unsigned char>(upper[digits - 1]))) --digits;
  *index = digits < upper.size() && upper.size() - digits < 4 ? static_cast<uint32_t>(atoi(upper.c_str() + digits)) : 0;
  *name = upper.substr(0, digits);
}

template <size_t N>
int SlotLocation(const SemanticSlots (&slots)[N], const std::string& name, uint32_t index) {
  for (const SemanticSlots& slot : slots)
    if (name == slot.name && index < slot.count) return slot.first + static_cast<int>(index);
  return -1;
}

// ---- HLSL to SPIR-V -------------------------------------------------------------

std::once_flag g_glslangStarted;

bool ReadHlslFile(const std::string& path, std::string* text) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return false;
  char block[4096];
  size_t n;
  while ((n = fread(block, 1, sizeof(block), file)) > 0) text->append(block, n);
  fclose(file);
  return true;
}

// Reads "bool name : register(bN);" (with an optional "uniform") from the
// start of a line; false when the line is something else.
class BoolDeclarationReader {
public:
  BoolDeclarationReader(const std::string& text, size_t at) : m_text(text), m_at(at) {}
  bool Read(std::string* name, int* reg, size_t* end) {
    Blanks();
    if (Word() == "uniform") Blanks(); else m_at = m_wordStart;
    if (Word() != "bool") return false;
    Blanks();
    *name = Word();
    if (name->empty()) return false;
    if (!Char(':') || Word() != "register" || !Char('(')) return false;
    Blanks();
    if (m_at >= m_text.size() || (m_text[m_at] != 'b' && m_text[m_at] != 'B')) return false;
    ++m_at;
    const size_t digits = m_at;
    while (m_at < m_text.size() && isdigit(static_cast<unsigned char>(m_text[m_at])) && m_at - digits < 2) ++m_at;
    if (m_at == digits) return false;
    *reg = atoi(m_text.substr(digits, m_at - digits).c_str());
    if (!Char(')') || !Char(';')) return false;
    *end = m_at;
    return true;
  }

private:
  void Blanks() {
    while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t')) ++m_at;
  }
  std::string Word() {
    Blanks();
    m_wordStart = m_at;
    while (m_at < m_text.size() && (isalnum(static_cast<unsigned char>(m_text[m_at])) || m_text[m_at] == '_')) ++m_at;
    return m_text.substr(m_wordStart, m_at - m_wordStart);
  }
  bool Char(char c) {
    Blanks();
    if (m_at >= m_text.size() || m_text[m_at] != c) return false;
    ++m_at;
    return true;
  }
  const std::string& m_text;
  size_t m_at;
  size_t m_wordStart = 0;
};

// A global "bool name : register(bN);" becomes a name for element N of the
// stage's boolean block, declared once; "#line" keeps the numbers of the
// lines after it.
void RewriteBoolRegisters(std::string* text) {
  std::string out;
  size_t copied = 0;
  int line = 1;
  for (size_t at = 0; at < text->size(); ++line) {
    std::string name;
    int reg = 0;
    size_t end = 0;
    if (BoolDeclarationReader(*text, at).Read(&name, &reg, &end)) {
      out.append(*text, copied, at - copied);
      out += "#ifndef VELMAR_BOOL_REGISTERS\n#define VELMAR_BOOL_REGISTERS\n"
             "cbuffer VelmarBoolRegisters { int4 VelmarBoolRegister[16]; };\n#endif\n";
      out += "#define " + name + " (VelmarBoolRegister[" + std::to_string(reg & 15) + "].x != 0)\n";
      out += "#line " + std::to_string(line + 1) + "\n";
      copied = end;
      while (copied < text->size() && (*text)[copied] != '\n') ++copied;
      if (copied < text->size()) ++copied;
    }
    const size_t next = text->find('\n', at);
    at = next == std::string::npos ? text->size() : next + 1;
  }
  if (out.empty()) return;
  out.append(*text, copied, std::string::npos);
  *text = out;
}

// "#include" beside the including file (the shader folder for the data files).
class HlslIncluder : public glslang::TShader::Includer {
public:
  IncludeResult* includeLocal(const char* header, const char* includer, size_t depth) override {
    if (depth > 16) return nullptr;
    std::string folder = includer ? includer : "";
    const size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    const std::string path = folder + header;
    std::string* text = new std::string();
    if (!ReadHlslFile(path, text)) {
      delete text;
      return nullptr;
    }
    RewriteBoolRegisters(text);
    return new IncludeResult(path, text->data(), text->size(), text);
  }
  IncludeResult* includeSystem(const char* header, const char* includer, size_t depth) override {
    return includeLocal(header, includer, depth);
  }
  void releaseInclude(IncludeResult* result) override {
    if (!result) return;
    delete static_cast<std::string*>(result->userData);
    delete result;
  }
};

// ---- a guard before glslang's parse ----------------------------------------

// The tokens of preprocessed text: names, numbers and single marks;
// directive lines left out.
std::vector<std::string> HlslTokens(const std::string& text) {
  std::vector<std::string> tokens;
  size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '#' && (at == 0 || text[at - 1] == '\n')) {
      while (at < text.size() && text[at] != '\n') ++at;
    } else if (isspace(static_cast<unsigned char>(c))) {
      ++at;
    } else if (isalnum(static_cast<unsigned char>(c)) || c == '_') {
      const size_t start = at;
      while (at < text.size() && (isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_' || text[at] == '.')) ++at;
      tokens.push_back(text.substr(start, at - start));
    } else {
      tokens.push_back(std::string(1, c));
      ++at;
    }
  }
  return tokens;
}

bool IsHlslName(const std::string& token) {
  return !token.empty() && (isalpha(static_cast<unsigned char>(token[0])) || token[0] == '_');
}

bool IsHlslModifier(const std::string& token) {
  static const char* const kModifiers[] = {"static",  "uniform",      "const",   "extern",      "shared",
                                           "volatile", "row_major",   "column_major", "inline", "precise",
                                           "groupshared", "nointerpolation"};
  for (const char* modifier : kModifiers)
    if (token == modifier) return true;
  return false;
}

// Whether a parameter's tokens (up to its ',' or ')') name it: modifiers,
// a type (with its template arguments), then the name. "()" and "(void)"
// have no parameter to name.
bool IsHlslParameterModifier(const std::string& token) {
  static const char* const kParameterModifiers[] = {"in", "out", "inout", "linear", "centroid", "noperspective",
                                                    "sample", "point", "line", "triangle", "lineadj", "triangleadj"};
  for (const char* modifier : kParameterModifiers)
    if (token == modifier) return true;
  return IsHlslModifier(token);
}

bool HlslParameterIsNamed(const std::vector<std::string>& p) {
  size_t i = 0;
  while (i < p.size() && IsHlslParameterModifier(p[i])) ++i;
  if (i >= p.size()) return p.empty();
  if (p.size() == 1 && p[0] == "void") return true;
  ++i;
  for (int angle = 0; i < p.size() && (p[i] == "<" || angle > 0); ++i) angle += p[i] == "<" ? 1 : p[i] == ">" ? -1 : 0;
  return i < p.size() && IsHlslName(p[i]);
}

// One statement at the top level (the tokens up to its ';' or its body):
// a function's parameter list may be followed by a semantic or its body
// only; the names of plain declarations are noted with their types.
bool CheckTopLevelStatement(const std::vector<std::string>& all, const std::string& entry,
                            std::map<std::string, std::string>* globals, std::string* problem) {
  // Attributes in brackets ahead of a declaration are passed over.
  size_t first = 0;
  while (first < all.size() && all[first] == "[") {
    int brackets = 0;
    for (; first < all.size(); ++first) {
      brackets += all[first] == "[" ? 1 : all[first] == "]" ? -1 : 0;
      if (brackets == 0) break;
    }
    ++first;
  }
  const std::vector<std::string> s(all.begin() + static_cast<std::ptrdiff_t>(std::min(first, all.size())), all.end());
  size_t open = s.size(), assign = s.size();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == "(" && open == s.size()) open = i;
    if (s[i] == "=" && assign == s.size()) assign = i;
  }
  // A '(' right after a name that no ':' introduces opens a parameter list;
  // after a ':' it belongs to a register binding of a plain declaration.
  const bool function = open < assign && open >= 1 && IsHlslName(s[open - 1]) && (open < 2 || s[open - 2] != ":");
  if (function) {
    int depth = 0;
    size_t close = open;
    for (; close < s.size(); ++close) {
      depth += s[close] == "(" ? 1 : s[close] == ")" ? -1 : 0;
      if (depth == 0) break;
    }
    // The list may be followed by a semantic and nothing else.
    size_t next = close + 1;
    if (next + 1 < s.size() && s[next] == ":" && IsHlslName(s[next + 1])) next += 2;
    if (next < s.size()) {
      *problem = "'" + s[next] + "' follows the parameter list of '" + (open > 0 ? s[open - 1] : "") + "'";
      return false;
    }
    // Every input of the entry point needs a name (glslang follows a null
    // pointer on one without).
    if (s[open - 1] != entry) return true;
    std::vector<std::string> parameter;
    int inner = 0;
    for (size_t i = open + 1; i <= close && i < s.size(); ++i) {
      const std::string& token = s[i];
      if ((token == "," && inner == 0) || i == close) {
        if (!HlslParameterIsNamed(parameter)) {
          *problem = "a parameter of '" + entry + "' has no name";
          return false;
        }
        parameter.clear();
        continue;
      }
      inner += token == "(" ? 1 : token == ")" ? -1 : 0;
      parameter.push_back(token);
    }
    return true;
  }
  size_t i = 0;
  while (i < s.size() && IsHlslModifier(s[i])) ++i;
  if (i >= s.size() || s[i] == "struct" || s[i] == "cbuffer" || s[i] == "typedef") return true;
  std::string type = s[i++];
  int angle = 0;
  while (i < s.size() && (s[i] == "<" || angle > 0)) {
    angle += s[i] == "<" ? 1 : s[i] == ">" ? -1 : 0;
    type += s[i++];
  }
  bool expectName = true, afterName = false;
  int depth = 0;
  for (; i < s.size() && i < assign; ++i) {
    const std::string& token = s[i];
    if (afterName && depth == 0 && IsHlslName(token)) {
      *problem = "'" + token + "' follows the declared name '" + s[i - 1] + "'";
      return false;
    }
    afterName = false;
    if (token == "(" || token == "[" || token == "{") ++depth;
    if (token == ")" || token == "]" || token == "}") --depth;
    if (depth == 0 && token == ",") {
      expectName = true;
      continue;
    }
    // A semantic or register binding ends its declarator.
    if (depth == 0 && token == ":" && i + 1 < s.size()) {
      size_t after = i + 2;
      if (after < s.size() && s[after] == "(")
        while (after < s.size() && s[after++] != ")") {
        }
      if (after < s.size() && after < assign && s[after] != "," && s[after] != ":" && s[after] != "<") {
        *problem = "'" + s[after] + "' follows the semantic '" + s[i + 1] + "'";
        return false;
      }
    }
    if (expectName && depth == 0 && IsHlslName(token)) {
      expectName = false;
      afterName = true;
      auto seen = globals->find(token);
      if (seen != globals->end() && seen->second != type) {
        *problem = "'" + token + "' is declared again as " + type + " after " + seen->second;
        return false;
      }
      (*globals)[token] = type;
    }
  }
  return true;
}

// glslang 12 follows a null pointer on mistakes at the top level: a
// global declared again with another type ("float4 a; float a;"), more
// after a function's parameter list and semantic ("float f(float) a",
// "float f(float) : S, a"), more after a global's semantic ("bool b;
// float4 x : S b;"), a name right after a global's name ("sampler2D s;
// float4 x s;"), an unnamed input of the entry point and a text that
// ends on a qualifier ("... in") or inside a function's body. All are
// errors in any case; they are refused here, with the reason, before the
// parse.
bool CheckTopLevelDeclarations(const std::string& text, const std::string& entry, std::string* problem) {
  const std::vector<std::string> tokens = HlslTokens(text);
  std::map<std::string, std::string> globals;
  std::vector<std::string> statement;
  int depth = 0;
  for (const std::string& token : tokens) {
    if (depth > 0) {
      depth += token == "{" ? 1 : token == "}" ? -1 : 0;
      continue;
    }
    if (token == "{") {
      if (!CheckTopLevelStatement(statement, entry, &globals, problem)) return false;
      statement.clear();
      depth = 1;
    } else if (token == ";") {
      if (!CheckTopLevelStatement(statement, entry, &globals, problem)) return false;
      statement.clear();
    } else {
      statement.push_back(token);
    }
  }
  if (depth > 0) {
    *problem = "the text ends inside a body (a '{' has no '}')";
    return false;
  }
  // Qualifiers with nothing after them at the end of the text.
  bool onlyQualifiers = !statement.empty();
  for (const std::string& token : statement) onlyQualifiers = onlyQualifiers && IsHlslParameterModifier(token);
  if (onlyQualifiers) {
    *problem = "the text ends after '" + statement.back() + "'";
    return false;
  }
  return CheckTopLevelStatement(statement, entry, &globals, problem);
}

void ConfigureHlslShader(glslang::TShader& shader, const char* const* text, const int* length, const char* const* name,
                         const std::string& preamble, const std::string& entry) {
  const EShLanguage stage = shader.getStage();
  shader.setStringsWithLengthsAndNames(text, length, name, 1);
  shader.setPreamble(preamble.c_str());
  shader.setEntryPoint("main");
  shader.setSourceEntryPoint(entry.c_str());
  shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientVulkan, 100);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  shader.setEnvTargetHlslFunctionality1();
  shader.setHlslIoMapping(true);
  shader.setAutoMapBindings(true);
  shader.setAutoMapLocations(true);
}

}  // namespace

namespace {

bool CompileHlslToSpirv(const D3DXShaderRequest& request, std::vector<DWORD>* code, std::string* messages);

}  // namespace

// A failure always says something: glslang is silent on an empty text.
bool D3D9CompileHlslHere(const D3DXShaderRequest& request, std::vector<DWORD>* code, std::string* messages) {
  messages->clear();
  if (CompileHlslToSpirv(request, code, messages)) return true;
  if (messages->empty()) *messages = std::string("ERROR: ") + request.path + ": the text holds no shader\n";
  return false;
}

namespace {

bool CompileHlslToSpirv(const D3DXShaderRequest& request, std::vector<DWORD>* code, std::string* messages) {
  std::call_once(g_glslangStarted, [] { glslang::InitializeProcess(); });
  const char profile = request.profile ? request.profile[0] : 0;
  if (profile != 'v' && profile != 'p') {
    *messages = std::string(request.path) + ": error: unknown profile '" + (request.profile ? request.profile : "") + "'";
    return false;
  }
  std::string source;
  if (request.source)
    source.assign(request.source, request.sourceLength);
  else if (!ReadHlslFile(request.path, &source)) {
    *messages = std::string(request.path) + ": error X3501: cannot open source file";
    return false;
  }
  // glslang reads up to the first NUL: a text with one inside is cut there.
  source.resize(strnlen(source.c_str(), source.size()));
  RewriteBoolRegisters(&source);
  std::string defines;
  for (const auto& macro : request.macros) {
    bool plainName = !macro.first.empty();
    for (char c : macro.first) plainName &= isalnum(static_cast<unsigned char>(c)) || c == '_';
    bool plainValue = true;
    for (char c : macro.second) plainValue &= c != '\n' && c != '\r' && c != 0;
    if (!plainName || !plainValue) {
      *messages = std::string(request.path) + ": error: macro '" + macro.first + "' cannot be defined";
      return false;
    }
    defines += "#define " + macro.first + " " + macro.second + "\n";
  }
  // The packing pragma changes no declaration, and the guard's text goes
  // without it: glslang prints the source's first line on the preamble
  // pragma's line, where the scan (which drops directive lines) would miss it.
  const std::string preamble =
      (request.flags & D3DXSHADER_PACKMATRIX_ROWMAJOR) ? "#pragma pack_matrix(row_major)\n" + defines : defines;
  const EShLanguage stage = profile == 'v' ? EShLangVertex : EShLangFragment;
  const char* text = source.c_str();
  const int length = static_cast<int>(source.size());
  const char* name = request.path;
  const std::string entry = request.entry ? request.entry : "main";
  const EShMessages rules = static_cast<EShMessages>(EShMsgReadHlsl | EShMsgSpvRules | EShMsgVulkanRules |
                                                     EShMsgHlslDX9Compatible | EShMsgHlslOffsets);
  HlslIncluder includer;
  // The text as the parse will see it, checked first (one shader object
  // each: glslang's are not used twice).
  glslang::TShader check(stage);
  ConfigureHlslShader(check, &text, &length, &name, defines, entry);
  std::string preprocessed, problem;
  if (!check.preprocess(GetDefaultResources(), 100, ENoProfile, false, false, rules, &preprocessed, includer)) {
    *messages = check.getInfoLog();
    return false;
  }
  if (!CheckTopLevelDeclarations(preprocessed, entry, &problem)) {
    *messages = std::string("ERROR: ") + request.path + ": " + problem + "\n";
    return false;
  }
  glslang::TShader shader(stage);
  ConfigureHlslShader(shader, &text, &length, &name, preamble, entry);
  if (!shader.parse(GetDefaultResources(), 100, false, rules, includer)) {
    *messages = shader.getInfoLog();
    return false;
  }
  glslang::TProgram program;
  program.addShader(&shader);
  if (!program.link(rules) || !program.mapIO()) {
    *messages = std::string(shader.getInfoLog()) + program.getInfoLog();
    return false;
  }
  std::vector<unsigned int> spirv;
  glslang::SpvOptions options;
  options.disableOptimizer = true;
  glslang::GlslangToSpv(*program.getIntermediate(stage), spirv, &options);
  if (spirv.empty()) {
    *messages = std::string(request.path) + ": error: no code generated";
    return false;
  }
  code->assign(spirv.begin(), spirv.end());
  *messages = shader.getInfoLog();
  return true;
}

}  // namespace

// ---- SPIR-V to GLSL ---------------------------------------------------------------

namespace {

// The SPIRV-Cross objects of one translation, released together.
struct CrossTranslation {
  spvc_context context = nullptr;
  spvc_compiler compiler = nullptr;
  spvc_resources resources = nullptr;
  ~CrossTranslation() {
    if (context) spvc_context_destroy(context);
  }
  const spvc_reflected_resource* List(spvc_resource_type type, size_t* count) const {
    const spvc_reflected_resource* list = nullptr;
    *count = 0;
    spvc_resources_get_resource_list_for_type(resources, type, &list, count);
    return list;
  }
  std::string Semantic(spvc_variable_id id) const {
    const char* semantic = spvc_compiler_get_decoration_string(compiler, id, SpvDecorationHlslSemanticGOOGLE);
    return semantic ? semantic : "";
  }
};

bool MapStageInputs(CrossTranslation& t, bool pixel, std::string* error) {
  size_t count;
  const spvc_reflected_resource* inputs = t.List(SPVC_RESOURCE_TYPE_STAGE_INPUT, &count);
  for (size_t i = 0; i < count; ++i) {
    std::string name;
    uint32_t index;
    const std::string semantic = t.Semantic(inputs[i].id);
    SplitSemantic(semantic.c_str(), &name, &index);
    const int location = pixel ? SlotLocation(kInterpolantSlots, name, index) : SlotLocation(kVertexInputSlots, name, index);
    if (location < 0) {
      *error = std::string(pixel ? "pixel" : "vertex") + " input semantic '" + semantic + "' is not supported";
      return false;
    }
    spvc_compiler_set_decoration(t.compiler, inputs[i].id, SpvDecorationLocation, static_cast<unsigned>(location));
  }
  return true;
}

// Outputs by semantic; a pixel shader's colour 0 gets the name the alpha
// test refers to (false when it has none).
bool MapStageOutputs(CrossTranslation& t, bool pixel, bool* hasColour0, std::string* error) {
  *hasColour0 = false;
  size_t count;
  const spvc_reflected_resource* outputs = t.List(SPVC_RESOURCE_TYPE_STAGE_OUTPUT, &count);
  for (size_t i = 0; i < count; ++i) {
    std::string name;
    uint32_t index;
    const std::string semantic = t.Semantic(outputs[i].id);
    SplitSemantic(semantic.c_str(), &name, &index);
    const spvc_variable_id id = outputs[i].id;
    if (!pixel && (name == "POSITION" || name == "SV_POSITION") && index == 0) {
      spvc_compiler_unset_decoration(t.compiler, id, SpvDecorationLocation);
      spvc_compiler_set_decoration(t.compiler, id, SpvDecorationBuiltIn, SpvBuiltInPosition);
      continue;
    }
    if (!pixel && name == "PSIZE") {
      spvc_compiler_unset_decoration(t.compiler, id, SpvDecorationLocation);
      spvc_compiler_set_decoration(t.compiler, id, SpvDecorationBuiltIn, SpvBuiltInPointSize);
      continue;
    }
    if (pixel && (name == "DEPTH" || name == "SV_DEPTH")) {
      spvc_compiler_unset_decoration(t.compiler, id, SpvDecorationLocation);
      spvc_compiler_set_decoration(t.compiler, id, SpvDecorationBuiltIn, SpvBuiltInFragDepth);
      continue;
    }
    const int location = pixel ? SlotLocation(kPixelOutputSlots, name, index) : SlotLocation(kInterpolantSlots, name, index);
    if (location < 0) {
      *error = std::string(pixel ? "pixel" : "vertex") + " output semantic '" + semantic + "' is not supported";
      return false;
    }
    spvc_compiler_set_decoration(t.compiler, id, SpvDecorationLocation, static_cast<unsigned>(location));
    if (pixel && location == 0) {
      spvc_compiler_set_name(t.compiler, id, "velmar_colour0");
      *hasColour0 = true;
    }
  }
  return true;
}

// Constant blocks at the stage's bindings; samplers on the units of their registers.
bool MapStageResources(CrossTranslation& t, bool pixel, std::string* error) {
  size_t count;
  const spvc_reflected_resource* blocks = t.List(SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &count);
  for (size_t i = 0; i < count; ++i) {
    const char* block = spvc_compiler_get_name(t.compiler, blocks[i].base_type_id);
    std::string name = block ? block : "";
    if (name.empty()) name = blocks[i].name;
    unsigned binding;
    if (name == "$Global")
      binding = pixel ? kD3D9PixelConstantBinding : kD3D9VertexConstantBinding;
    else if (name == "VelmarBoolRegisters")
      binding = pixel ? kD3D9PixelBoolBinding : kD3D9VertexBoolBinding;
    else if (name == "VelmarDeviceState")
      binding = kD3D9DeviceStateBinding;
    else {
      *error = "constant buffer '" + name + "' has no place in the register contract";
      return false;
    }
    spvc_compiler_unset_decoration(t.compiler, blocks[i].id, SpvDecorationDescriptorSet);
    spvc_compiler_set_decoration(t.compiler, blocks[i].id, SpvDecorationBinding, binding);
  }
  // Texture objects declared apart from their samplers are joined first.
  spvc_compiler_build_combined_image_samplers(t.compiler);
  const spvc_combined_image_sampler* combined = nullptr;
  size_t combinedCount = 0;
  spvc_compiler_get_combined_image_samplers(t.compiler, &combined, &combinedCount);
  for (size_t i = 0; i < combinedCount; ++i) {
    const unsigned reg = spvc_compiler_get_decoration(t.compiler, combined[i].sampler_id, SpvDecorationBinding);
    spvc_compiler_set_decoration(t.compiler, combined[i].combined_id, SpvDecorationBinding, reg);
  }
  const spvc_reflected_resource* samplers = t.List(SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, &count);
  for (size_t i = 0; i < count; ++i) {
    const unsigned reg = spvc_compiler_get_decoration(t.compiler, samplers[i].id, SpvDecorationBinding);
    const unsigned limit = pixel ? kD3DSamplerCount : kD3DVertexSamplerCount;
    if (reg >= limit) {
      *error = std::string("sampler '") + samplers[i].name + "' is on register s" + std::to_string(reg) +
               ", past the stage's samplers";
      return false;
    }
    spvc_compiler_unset_decoration(t.compiler, samplers[i].id, SpvDecorationDescriptorSet);
    spvc_compiler_set_decoration(t.compiler, samplers[i].id, SpvDecorationBinding,
                                 pixel ? reg : kD3D9VertexSamplerUnit + reg);
  }
  for (size_t i = 0; i < combinedCount; ++i) {
    const unsigned reg = spvc_compiler_get_decoration(t.compiler, combined[i].combined_id, SpvDecorationBinding);
    spvc_compiler_set_decoration(t.compiler, combined[i].combined_id, SpvDecorationBinding,
                                 pixel ? reg : kD3D9VertexSamplerUnit + reg);
  }
  return true;
}

}  // namespace

namespace {

// Code from a cache file is outside bytes: SPIRV-Tools' validator looks at
// it before SPIRV-Cross, which trusts what it reads.
bool ValidSpirv(const uint32_t* words, size_t count, std::string* error) {
  spv_context context = spvContextCreate(SPV_ENV_VULKAN_1_0);
  spv_diagnostic diagnostic = nullptr;
  const spv_result_t result = spvValidateBinary(context, words, count, &diagnostic);
  if (result != SPV_SUCCESS)
    *error = std::string("the SPIR-V is not valid: ") + (diagnostic && diagnostic->error ? diagnostic->error : "");
  spvDiagnosticDestroy(diagnostic);
  spvContextDestroy(context);
  return result == SPV_SUCCESS;
}

}  // namespace

bool D3D9TranslateSpirv(const uint32_t* words, size_t count, bool pixel, std::string* glsl, std::string* error) {
  if (!words || count < 5 || words[0] != kSpirvMagic) {
    *error = "the code is not SPIR-V";
    return false;
  }
  if (!ValidSpirv(words, count, error)) return false;
  CrossTranslation t;
  spvc_parsed_ir ir = nullptr;
  if (spvc_context_create(&t.context) != SPVC_SUCCESS ||
      spvc_context_parse_spirv(t.context, words, count, &ir) != SPVC_SUCCESS ||
      spvc_context_create_compiler(t.context, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &t.compiler) !=
          SPVC_SUCCESS) {
    *error = t.context ? spvc_context_get_last_error_string(t.context) : "SPIRV-Cross cannot start";
    return false;
  }
  const SpvExecutionModel model = spvc_compiler_get_execution_model(t.compiler);
  if (model != (pixel ? SpvExecutionModelFragment : SpvExecutionModelVertex)) {
    *error = pixel ? "the code is not a pixel shader" : "the code is not a vertex shader";
    return false;
  }
  if (spvc_compiler_create_shader_resources(t.compiler, &t.resources) != SPVC_SUCCESS) {
    *error = spvc_context_get_last_error_string(t.context);
    return false;
  }
  bool hasColour0 = false;
  if (!MapStageInputs(t, pixel, error) || !MapStageOutputs(t, pixel, &hasColour0, error) ||
      !MapStageResources(t, pixel, error))
    return false;
  const char* alphaTest = D3D9EmbeddedShaderText("alphatest.glsl");
  const bool withAlphaTest = pixel && hasColour0 && alphaTest;
  spvc_compiler_options options = nullptr;
  spvc_compiler_create_compiler_options(t.compiler, &options);
  spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 450);
  spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
  spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_VULKAN_SEMANTICS, SPVC_FALSE);
  spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_SEPARATE_SHADER_OBJECTS, SPVC_TRUE);
  spvc_compiler_install_compiler_options(t.compiler, options);
  const char* source = nullptr;
  if (spvc_compiler_compile(t.compiler, &source) != SPVC_SUCCESS || !source) {
    *error = spvc_context_get_last_error_string(t.context);
    return false;
  }
  *glsl = source;
  if (withAlphaTest) {
    // GLSL's entry is always main: the shader's own becomes a function the
    // alpha test's main calls.
    static const char kEntry[] = "\nvoid main()\n";
    const size_t at = glsl->find(kEntry);
    if (at == std::string::npos) {
      *error = "the translated pixel shader has no entry to wrap";
      return false;
    }
    glsl->replace(at, sizeof(kEntry) - 1, "\nvoid velmar_shader_main()\n");
    *glsl += alphaTest;
  }
  return true;
}

std::string D3D9WithoutAlphaTest(const std::string& glsl) {
  const char* alphaTest = D3D9EmbeddedShaderText("alphatest.glsl");
  if (!alphaTest) return {};
  const size_t length = strlen(alphaTest);
  if (glsl.size() < length || glsl.compare(glsl.size() - length, length, alphaTest) != 0) return {};
  return glsl.substr(0, glsl.size() - length) + "\nvoid main() { velmar_shader_main(); }\n";
}

int D3D9VertexInputLocation(uint32_t usage, uint32_t index) {
  if (usage > D3DDECLUSAGE_SAMPLE) return -1;
  return SlotLocation(kVertexInputSlots, kDeclarationUsageNames[usage], index);
}
