// A higher layer's header, for the layer check's own tests.
#pragma once
