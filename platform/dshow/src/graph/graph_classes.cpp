// The registries of converters, default renderers and readers, and the built-in classes of the
// filter graph and the capture graph builder.
#include "graph_classes_internal.h"

#include "capture_builder_internal.h"
#include "graph_internal.h"

#include "com/activation.h"

#include <algorithm>
#include <mutex>

namespace zt::dshow {

namespace {

// One lock covers all three lists. Each registration first erases the entry with the same key, so
// a class id occurs once among the converters and once among the readers, and a major type once
// among the renderers. The lookups hand out copies, so nothing outside points into these vectors.
struct Registry {
    std::mutex lock; // guards the lists below
    std::vector<Converter> converters;
    std::vector<std::pair<GUID, DefaultRenderer>> renderers;
    std::vector<SourceReader> readers;
};

// Built on first use, so a static initialiser elsewhere can register a class before this file's
// own statics have run.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// The graph's classes are there as soon as the library is loaded.
const bool g_registered = [] {
    zt::com::RegisterBuiltinClass(CLSID_FilterGraph, FilterGraph::Create);
    zt::com::RegisterBuiltinClass(CLSID_CaptureGraphBuilder2, CaptureGraphBuilder::Create);
    return true;
}();

} // namespace

void RegisterConverter(REFCLSID clsid, DWORD merit, const std::wstring& name) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    // Registering a class again replaces its merit and name and moves it to the end, behind others
    // of equal merit.
    std::erase_if(r.converters, [&](const Converter& c) { return c.clsid == clsid; });
    r.converters.push_back({clsid, merit, name});
}

void UnregisterConverter(REFCLSID clsid) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    std::erase_if(r.converters, [&](const Converter& c) { return c.clsid == clsid; });
}

void RegisterDefaultRenderer(REFGUID majorType, REFCLSID clsid, const std::wstring& name) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    // The key is the major type, not the class: one class may serve several types, and the last
    // registration for a type wins.
    std::erase_if(r.renderers, [&](const auto& e) { return e.first == majorType; });
    r.renderers.push_back({majorType, {clsid, name}});
}

void UnregisterDefaultRenderer(REFGUID majorType) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    std::erase_if(r.renderers, [&](const auto& e) { return e.first == majorType; });
}

void RegisterSourceReader(REFCLSID clsid, ContentMatcher matches) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    std::erase_if(r.readers, [&](const SourceReader& s) { return s.clsid == clsid; });
    r.readers.push_back({clsid, std::move(matches)});
}

void UnregisterSourceReader(REFCLSID clsid) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    std::erase_if(r.readers, [&](const SourceReader& s) { return s.clsid == clsid; });
}

std::vector<Converter> Converters() {
    Registry& r = TheRegistry();
    std::vector<Converter> list;
    {
        std::lock_guard guard(r.lock);
        list = r.converters;
    }
    // The sort must be stable to keep registration order among equals: A, B and C registered with
    // merits 5, 9 and 5 come out as B, A, C.
    std::stable_sort(list.begin(), list.end(),
                     [](const Converter& a, const Converter& b) { return a.merit > b.merit; });
    return list;
}

bool FindDefaultRenderer(REFGUID majorType, DefaultRenderer* renderer) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    // The entry is copied while the lock is held; when no type matches, *renderer is left as it
    // was.
    for (const auto& [major, entry] : r.renderers)
        if (major == majorType) {
            *renderer = entry;
            return true;
        }
    return false;
}

// The matchers are copied too, so a caller may still run one after its reader has been
// unregistered.
std::vector<SourceReader> SourceReaders() {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    return r.readers;
}

} // namespace zt::dshow
