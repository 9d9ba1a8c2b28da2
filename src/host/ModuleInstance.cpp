/*
 * Defines the one module handle, null until DllMain stores it.
 */
#include "host/ModuleInstance.h"

void* moduleInstance = nullptr;
