// The boundary between the V4L2 camera backend and the device files: open, ioctl, mmap and poll,
// which tests replace with a driver of their own. Paths are those of /dev/video*.
//
// Thread-safe: one object serves every device and streaming thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zt::dshow {

class DeviceFiles {
public:
    virtual ~DeviceFiles() = default;
    // The video device files there are, in a stable order.
    virtual std::vector<std::string> List() = 0;
    // A descriptor, or -errno.
    virtual int Open(const std::string& path) = 0;
    virtual void Close(int fd) = 0;
    // 0, or -errno.
    virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
    // The mapped buffer, or null.
    virtual void* Map(int fd, std::size_t length, off_t offset) = 0;
    virtual void Unmap(void* address, std::size_t length) = 0;
    // Waits until a frame can be dequeued: 1 when it can, 0 after the timeout, -errno on error
    // (-ENODEV when the device is gone).
    virtual int Poll(int fd, int timeoutMs) = 0;
};

// Replaces the device files (null: the system's own).
void SetDeviceFiles(std::shared_ptr<DeviceFiles> files);

} // namespace zt::dshow
