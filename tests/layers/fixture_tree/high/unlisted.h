// A header no layer lists, for the layer check's own tests.
#pragma once
