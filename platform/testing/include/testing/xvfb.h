// A virtual X server for the tests that ask for a display: started on a free display number,
// stopped with the fixture. Tests skip (with the reason) where it cannot start.
#pragma once

#include <string>

namespace zt::testing {

class VirtualDisplay {
public:
    // Starts the server with one screen of that size and waits until it accepts connections.
    explicit VirtualDisplay(int width = 1024, int height = 768);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool Running() const { return pid_ > 0 && !name_.empty(); }
    const std::string& Name() const { return name_; } // ":N"
    const std::string& Why() const { return why_; }   // why it is not running

private:
    int pid_ = -1;
    std::string name_;
    std::string why_;
};

} // namespace zt::testing
