// Compiled only by the layering tests: a file of one layer that includes a
// header it may use (ORVANTA_PROBE_ALLOWED) and then one it may not
// (ORVANTA_PROBE_FORBIDDEN). The tests expect the compiler to find the first
// and not the second.
#include ORVANTA_PROBE_ALLOWED
#include ORVANTA_PROBE_FORBIDDEN
