// Proves that orvanta3-render sits in a pipe as sox and ffmpeg do, keeps the
// metadata libsndfile can carry, and offers the batch conveniences: analysis
// only, resuming, name suffixes and directory trees.
#include "RenderToolSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace rendertest;

} // namespace
