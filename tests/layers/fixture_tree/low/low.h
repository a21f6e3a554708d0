// A lower layer's header that reaches up, for the layer check's own tests.
#pragma once

#include "high/high.h"
