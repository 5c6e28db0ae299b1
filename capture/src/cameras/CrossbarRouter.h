// The routes through one or two crossbars upstream of a video capture filter's analog input:
// which physical input reaches the capture filter through which pins, and routing one of them.
//
// Thread rule: used on the capture window's thread only.
#pragma once

#include "com/ptr.h"

#include <dshow.h>
#include <dshow/device_controls.h>

#include <vector>

class CrossbarRouter {
public:
    // One crossbar on a route.
    struct Level {
        zt::com::ComPtr<IAMCrossbar> crossbar;
        long videoIn = -1, videoOut = -1;
        long relatedIn = -1, relatedOut = -1; // the audio pins that go with them; -1 none
        long inType = 0, outType = 0;         // physical types
        int depth = 0;                        // 0 = the crossbar nearest the capture filter
    };
    using Route = std::vector<Level>; // most upstream first

    // Searches the routes upstream of startPin (the capture filter's analog video input).
    explicit CrossbarRouter(IPin* startPin);

    int RouteCount() const { return static_cast<int>(routes_.size()); }
    int CurrentInput() const { return current_; }
    const std::vector<Route>& Routes() const { return routes_; }

    // The name of route n's input type into buffer (at most 520 characters with the terminator).
    HRESULT CrossbarPinTypeName(int n, wchar_t* buffer) const;
    // Routes every level of route n and records it as the current input.
    HRESULT RouteCrossbarInput(int n);

    static const wchar_t* PhysicalTypeName(long type);

private:
    HRESULT BuildRoutingList(IPin* pin, int depth);

    std::vector<Level> scratch_; // the levels of the route being searched, by depth
    std::vector<Route> routes_;
    int current_ = -1;
};
