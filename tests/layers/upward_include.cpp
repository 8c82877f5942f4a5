// Compiled only by the layer tests: a layer's source that includes the header of a layer
// above it. The build must refuse it, since each layer sees only the headers below it.
#include UPWARD_HEADER
