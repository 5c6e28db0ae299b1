// The engine's bodies of the settings callback, and the variables it keeps between runs.
#include "standin/settings.h"

#include "standin/impl.h"
#include "standin/store.h"
#include "afx/cstring.h"
#include "standin/names.h"
#include "win/text.h"

#include <pugixml.hpp>

#include <cstring>
#include <cwchar>
#include <string>

using namespace CZtEngineExNS;

namespace zt::standin {
namespace {

// Names the kept variables' section in settings files, and forms the last part of the section they
// have in the registry interface.
constexpr wchar_t kSection[] = L"Engine";

// One variable in one mode. The same id may appear once per mode, as ZT_VAR_RESULT_SIZE does with
// modes 1 and 2, and each pair is stored as an entry of its own.
struct Kept {
    int id;
    int mode;
};
constexpr Kept kKept[] = {
    {ZT_VAR_RESULT_SIZE, 1}, {ZT_VAR_RESULT_SIZE, 2},     {ZT_VAR_CHANNEL_MASK, 1},     {ZT_VAR_HIST_PAIR, 1},
    {ZT_VAR_BT_STEP, 1},     {ZT_VAR_LEVEL_THRESHOLD, 1}, {ZT_VAR_HTTP_STORAGE_URL, 1}, {ZT_INFO_IMG_REPL, 1},
    {ZT_INFO_WND_HIST, 1},   {ZT_INFO_WND_GRAPHS, 1},     {ZT_INFO_WND_LDW, 1},         {ZT_INFO_DB_MODE, 1},
};

std::wstring EntryOf(const Kept& kept) {
    std::wstring entry = KnownVariableTag(kept.id);
    // Without the suffix both modes of one variable would share an entry and overwrite each other.
    // For a tag T, mode 1 is stored as T and mode 2 as T#2.
    if (kept.mode == 2) entry += L"#2";
    return entry;
}

const Kept* FindKept(std::wstring_view entry) {
    // Rebuilds each entry name and compares, so reading and writing follow the same naming rule.
    // The returned pointer refers to the constant table and stays valid.
    for (const auto& kept : kKept)
        if (EntryOf(kept) == entry) return &kept;
    return nullptr;
}

std::wstring TextOf(const COleVariant& value) {
    COleVariant text;
    // A value that cannot become text yields an empty string, the same as a value that is empty
    // text.
    if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR)) || text.bstrVal == nullptr) return {};
    return std::wstring(text.bstrVal, SysStringLen(text.bstrVal));
}

// A text put back in the type the variable holds now; false when it does not convert.
bool PutText(CZtEngineExLD::Impl& core, const Kept& kept, const std::wstring& text) {
    COleVariant current = core.state.variables.Get(kept.id, 0, kept.mode, VT_EMPTY);
    COleVariant value(text.c_str());
    // An empty or text variable takes the string as it is. For others the conversion has to
    // succeed first: "7" becomes an integer where one is held, while "abc" or an empty text is
    // refused and the variable keeps its value.
    if (current.vt != VT_EMPTY && current.vt != VT_BSTR && FAILED(value.ChangeType(current.vt))) return false;
    return core.state.variables.Put(kept.id, 0, kept.mode, value);
}

} // namespace

const wchar_t* KeptSection() {
    return kSection;
}

std::wstring CoreKeptSection(CZtEngineExRegInterface& reg) {
    // The core's own place below the program's: the core path without the settings base, so
    // that every core and every copy of the program keeps its own values.
    const wchar_t* base = reg.GetRegBase0();
    const wchar_t* path = reg.GetCoreRegPath(false);
    std::wstring core = path != nullptr ? path : L"";
    // The backslash is part of the prefix, so a base only matches as a whole path part. With base
    // "Base", the path "Base\Core1" gives "Core1\Engine", while "Base2\Core1" does not match and
    // gives plain "Engine".
    const std::wstring prefix = std::wstring(base != nullptr ? base : L"") + L"\\";
    if (core.compare(0, prefix.size(), prefix) != 0) return kSection;
    core.erase(0, prefix.size());
    // A path that holds nothing after the base also falls back to the plain section, which avoids
    // a leading backslash.
    return core.empty() ? std::wstring(kSection) : core + L"\\" + kSection;
}

// Pairs each entry name with the variable's present text, in table order; SaveSettings writes
// these pairs to the file.
std::vector<std::pair<std::wstring, std::wstring>> KeptEntries(CZtEngineExLD::Impl& core) {
    std::vector<std::pair<std::wstring, std::wstring>> entries;
    for (const auto& kept : kKept)
        entries.emplace_back(EntryOf(kept),
                             TextOf(core.state.variables.Get(kept.id, 0, kept.mode, VT_EMPTY)));
    return entries;
}

bool PutKeptEntry(CZtEngineExLD::Impl& core, std::wstring_view entry, const std::wstring& text) {
    // False covers two cases: the name is not in the table, or the text does not convert to the
    // variable's type.
    const Kept* kept = FindKept(entry);
    return kept != nullptr && PutText(core, *kept, text);
}

void LoadKeptVariables(CZtEngineExLD::Impl& core) {
    auto* reg = core.Reg();
    // The interface is dereferenced here, so the core must have one by the time this is called.
    const std::wstring section = CoreKeptSection(*reg);
    for (const auto& kept : kKept) {
        // The present value serves as the default of the read. An entry that was never stored thus
        // comes back as the current text, and the variable keeps its value.
        const std::wstring current = TextOf(core.state.variables.Get(kept.id, 0, kept.mode, VT_EMPTY));
        wchar_t buffer[1024] = {};
        reg->ReadString(section.c_str(), EntryOf(kept).c_str(), buffer, 1024, current.c_str());
        // The result is not needed: a stored text that does not convert leaves the variable as it
        // was, and the loop goes on to the next one.
        PutText(core, kept, buffer);
    }
}

void SaveKeptVariables(CZtEngineExLD::Impl& core) {
    auto* reg = core.Reg();
    // Uses the same section and entry names as LoadKeptVariables, so that what is saved here is
    // found there. A change to the naming has to reach both.
    const std::wstring section = CoreKeptSection(*reg);
    for (const auto& kept : kKept)
        reg->WriteString(section.c_str(), EntryOf(kept).c_str(),
                         TextOf(core.state.variables.Get(kept.id, 0, kept.mode, VT_EMPTY)).c_str());
}

} // namespace zt::standin

namespace {

std::string Utf8(const std::wstring& text) {
    return CStringA(CString(text.c_str())).GetString();
}

std::wstring Wide(const char* text) {
    return CString(CStringA(text)).GetString();
}

CZtEngineExLD::Impl* CoreOf(CZtEngineExLD* engine) {
    // Passes a null engine on as a null core, so callers need to test just one pointer.
    return engine != nullptr ? &CZtEngineExLDAccess::Of(*engine) : nullptr;
}

} // namespace

CZtEngineExRegInterface::CZtEngineExRegInterface() : m_pEngine(nullptr) {}
CZtEngineExRegInterface::~CZtEngineExRegInterface() {
    // Reaches the core through the engine pointer, so an engine still connected must be alive when
    // the interface is destroyed.
    if (auto* core = CoreOf(m_pEngine)) {
        // The exchange clears the core's pointer only if it still names this object; an interface
        // connected later stays in place. It needs a variable of its own because a failed exchange
        // writes the found value into it.
        CZtEngineExRegInterface* self = this;
        core->reg.compare_exchange_strong(self, nullptr);
    }
}

void CZtEngineExRegInterface::Connect(CZtEngineExLD* engine) {
    m_pEngine = engine;
    auto* core = CoreOf(engine);
    // The core's own interface just remembers its engine. Any other one installs itself as the
    // core's current interface, replacing the one before.
    if (core != nullptr && this != &core->ownReg) {
        core->reg = this;
        core->Log("Connect.reg");
    }
}

const wchar_t* CZtEngineExRegInterface::GetRegBase0() {
    return L"Quelm";
}

const wchar_t* CZtEngineExRegInterface::GetCoreRegPath(bool) {
    // Returns the same path as the base, whatever the flag. CoreKeptSection then finds no "Quelm\"
    // prefix in "Quelm" and answers the plain "Engine" section.
    return GetRegBase0();
}

// Without the program's profile the engine's bodies store nothing and answer the defaults.
int CZtEngineExRegInterface::ReadInt(const wchar_t*, const wchar_t*, int defaultValue) {
    return defaultValue;
}

bool CZtEngineExRegInterface::WriteInt(const wchar_t*, const wchar_t*, int) {
    return false;
}

int CZtEngineExRegInterface::ReadString(const wchar_t*, const wchar_t*, wchar_t* buffer, int length,
                                        const wchar_t* defaultValue) {
    // Copies the default into the caller's buffer, which is what lets LoadKeptVariables run with
    // nothing stored. A null default reads as empty text.
    zt::standin::CopyOut(defaultValue != nullptr ? defaultValue : L"", buffer, length);
    return 1;
}

bool CZtEngineExRegInterface::WriteString(const wchar_t*, const wchar_t*, const wchar_t*) {
    return false;
}

int CZtEngineExRegInterface::ReadBinary(const wchar_t*, const wchar_t*, void*, int) {
    // Zero bytes read makes the RegLoad overloads for POINT, RECT and __int64 return false, as
    // they expect the exact size.
    return 0;
}

bool CZtEngineExRegInterface::WriteBinary(const wchar_t*, const wchar_t*, const void*, int) {
    return false;
}

// The file: <settings><value section="..." entry="...">text</value>...</settings>
int CZtEngineExRegInterface::LoadSettings(const wchar_t* path, const wchar_t* section) {
    auto* core = CoreOf(m_pEngine);
    if (core == nullptr || path == nullptr) return 0;
    core->Log("reg.LoadSettings", path);
    pugi::xml_document document;
    if (!document.load_file(zt::standin::PathFromSystem(path).c_str())) return 0;
    auto root = document.child("settings");
    // A file that does not fit is refused whole: nothing of it is taken.
    if (!root || !zt::standin::CheckStore(root)) return 0;
    // The store part is imported whole, whatever section the caller named; that filter applies to
    // the value elements below.
    zt::standin::ImportStore(GetRegBase0(), root);
    for (auto value : root.children("value")) {
        const std::wstring valueSection = Wide(value.attribute("section").as_string());
        const std::wstring entry = Wide(value.attribute("entry").as_string());
        const std::wstring text = Wide(value.text().as_string());
        // A null section accepts values of each section, otherwise the names must be equal. Values
        // without an entry name are skipped.
        if (entry.empty() || (section != nullptr && valueSection != section)) continue;
        // Kept values go two ways: into the live variable at once, and into the section of this
        // very core. A file entry under "Engine" is therefore written to, say, "Core1\Engine".
        if (valueSection == zt::standin::KeptSection()) {
            zt::standin::PutKeptEntry(*core, entry, text);
            WriteString(zt::standin::CoreKeptSection(*this).c_str(), entry.c_str(), text.c_str());
            continue;
        }
        WriteString(valueSection.c_str(), entry.c_str(), text.c_str());
    }
    // Comes last, when the store and the single values have been written.
    ReloadLayout();
    return 1;
}

int CZtEngineExRegInterface::SaveSettings(const wchar_t* path, const wchar_t* section, bool all) {
    auto* core = CoreOf(m_pEngine);
    if (core == nullptr || path == nullptr) return 0;
    core->Log("reg.SaveSettings", path);
    // The kept section is the one section that can be saved by name; another name returns 0 before
    // a file is written.
    if (section != nullptr && std::wcscmp(section, zt::standin::KeptSection()) != 0) return 0;
    pugi::xml_document document;
    auto root = document.append_child("settings");
    for (const auto& [entry, text] : zt::standin::KeptEntries(*core)) {
        auto value = root.append_child("value");
        // Writes the plain section name, not the core's own path, so a file saved from one core
        // can be loaded into another.
        value.append_attribute("section") = Utf8(zt::standin::KeptSection()).c_str();
        value.append_attribute("entry") = Utf8(entry).c_str();
        value.text() = Utf8(text).c_str();
    }
    // With `all`, the whole settings store goes along: the program's layout and its own values.
    if (all && section == nullptr) zt::standin::ExportStore(GetRegBase0(), root);
    return document.save_file(zt::standin::PathFromSystem(path).c_str()) ? 1 : 0;
}

void CZtEngineExRegInterface::ReloadLayout() {}

bool CZtEngineExRegInterface::RegLoad(const wchar_t* section, const wchar_t* entry, bool& value) {
    // A flag travels as an integer, with its present value as the default: nonzero reads as true,
    // and a missing entry changes nothing.
    value = ReadInt(section, entry, value ? 1 : 0) != 0;
    return true;
}

bool CZtEngineExRegInterface::RegLoad(const wchar_t* section, const wchar_t* entry, POINT& value) {
    // Reads into a temporary so that a missing or wrongly sized entry leaves the caller's value
    // untouched. A negative result turns into a large unsigned number in the comparison and fails
    // as well.
    POINT stored{};
    if (ReadBinary(section, entry, &stored, sizeof stored) != sizeof stored) return false;
    value = stored;
    return true;
}

bool CZtEngineExRegInterface::RegLoad(const wchar_t* section, const wchar_t* entry, RECT& value) {
    RECT stored{};
    if (ReadBinary(section, entry, &stored, sizeof stored) != sizeof stored) return false;
    value = stored;
    return true;
}

bool CZtEngineExRegInterface::RegLoad(const wchar_t* section, const wchar_t* entry, float& value) {
    double wide = value;
    // Shares the text form of double, so an entry saved as either type can be read as the other;
    // on failure the float keeps its value.
    if (!RegLoad(section, entry, wide)) return false;
    value = static_cast<float>(wide);
    return true;
}

bool CZtEngineExRegInterface::RegLoad(const wchar_t* section, const wchar_t* entry, double& value) {
    wchar_t buffer[64] = {};
    ReadString(section, entry, buffer, 64, L"");
    if (buffer[0] == 0) return false;
    wchar_t* end = nullptr;
    const double parsed = std::wcstod(buffer, &end);
    // The whole text must be a number: "0.25" is taken, while "0.25x" stops early at the x and is
    // refused.
    if (end == buffer || *end != 0) return false;
    value = parsed;
    return true;
}

bool CZtEngineExRegInterface::RegLoad(const wchar_t* section, const wchar_t* entry, wchar_t* buffer,
                                      int length) {
    if (buffer == nullptr || length <= 0) return false;
    // Copied first, because ReadString writes into the very buffer that holds the default. wcsnlen
    // keeps the scan within the length when the buffer has no terminator.
    const std::wstring current(buffer, wcsnlen(buffer, static_cast<size_t>(length)));
    ReadString(section, entry, buffer, length, current.c_str());
    return true;
}

bool CZtEngineExRegInterface::RegLoad(const wchar_t* section, const wchar_t* entry, int& value) {
    value = ReadInt(section, entry, value);
    return true;
}

bool CZtEngineExRegInterface::RegLoad(const wchar_t* section, const wchar_t* entry, __int64& value) {
    // Stored as eight raw bytes, since ReadInt and WriteInt carry just an int.
    __int64 stored = 0;
    if (ReadBinary(section, entry, &stored, sizeof stored) != sizeof stored) return false;
    value = stored;
    return true;
}

bool CZtEngineExRegInterface::RegSave(const wchar_t* section, const wchar_t* entry, bool value) {
    return WriteInt(section, entry, value ? 1 : 0);
}

bool CZtEngineExRegInterface::RegSave(const wchar_t* section, const wchar_t* entry, const POINT& value) {
    // Saves the raw bytes of the structure; the matching RegLoad accepts the entry only at the
    // same size.
    return WriteBinary(section, entry, &value, sizeof value);
}

bool CZtEngineExRegInterface::RegSave(const wchar_t* section, const wchar_t* entry, const RECT& value) {
    return WriteBinary(section, entry, &value, sizeof value);
}

bool CZtEngineExRegInterface::RegSave(const wchar_t* section, const wchar_t* entry, float value) {
    return RegSave(section, entry, static_cast<double>(value));
}

bool CZtEngineExRegInterface::RegSave(const wchar_t* section, const wchar_t* entry, double value) {
    wchar_t buffer[64];
    // Seventeen significant digits are enough to get the same double back: 0.1 is written as
    // 0.10000000000000001. The longest result is well below 64 characters, so it stays terminated.
    _snwprintf(buffer, 64, L"%.17g", value);
    return WriteString(section, entry, buffer);
}

bool CZtEngineExRegInterface::RegSave(const wchar_t* section, const wchar_t* entry, const wchar_t* value) {
    // A null text is saved as an empty one, so null and empty look alike when loaded.
    return WriteString(section, entry, value != nullptr ? value : L"");
}

bool CZtEngineExRegInterface::RegSave(const wchar_t* section, const wchar_t* entry, int value) {
    return WriteInt(section, entry, value);
}

bool CZtEngineExRegInterface::RegSave(const wchar_t* section, const wchar_t* entry, __int64 value) {
    return WriteBinary(section, entry, &value, sizeof value);
}
