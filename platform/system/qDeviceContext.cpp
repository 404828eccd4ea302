/*
 * Derived contexts' destructors call this one, so it needs a body.
 */
#include "qDeviceContext.h"
qDeviceContext::~qDeviceContext() = default;
