/*
 * Defines the class that CountingProgress declares in the header, once for all includers.
 */
#include "ExportTestSupport.h"

namespace exporttest {
MA_DEFINE_CLASS(CountingProgress, TIndicatorEvtHandler)
} // namespace exporttest
