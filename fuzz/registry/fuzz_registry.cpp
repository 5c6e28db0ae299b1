// The registry's text form: whatever is read of a text, damaged or not, serialises into a text
// that parses again, undamaged, into the same text.
#include "../fuzz_check.h"
#include "registry_tree.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

using namespace zt::win::reg;

namespace {
void ForgetLines(Key& key) {
    for (Value& v : key.values)
        v.Set(v.type(), v.data());
    for (auto& sub : key.subkeys)
        ForgetLines(*sub);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring rootName = L"HKEY_CURRENT_USER";
    Key root;
    root.name = rootName;
    ParseError error;
    auto text = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
    // A damaged text still gives the keys it could read, and they make a sound text.
    if (!Parse(text, rootName, root, error)) FUZZ_CHECK(!error.reason.empty());
    const std::string first = Serialize(root);
    // The lines values kept of the text are the lines the serialiser writes for them.
    ForgetLines(root);
    FUZZ_CHECK(Serialize(root) == first);
    Key again;
    again.name = rootName;
    ParseError againError;
    FUZZ_CHECK(Parse(std::make_shared<const std::string>(first), rootName, again, againError));
    FUZZ_CHECK(Serialize(again) == first);
    return 0;
}
