/*
 * Passes the filter registration check and request straight to shared functions.
 */
#include "AMCapWnd.h"

#include "FilterRegistration.h"

bool CAMCapWnd::CheckRegisterDLL() {
    return CheckRegisterFilters();
}

bool CAMCapWnd::RegisterDLL(bool force) {
    return RegisterFilters(force);
}
