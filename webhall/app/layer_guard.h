// Included first by every header of webhall's app layer: only the program and the tests use the
// gateway that puts the layers together.
#pragma once

#if defined(QMS_LAYER_WEBHALL_HTTP) || defined(QMS_LAYER_WEBHALL_HALL) || \
    defined(QMS_LAYER_WEBHALL_PAGES)
#error "the gateway is above every layer of webhall; none of them includes it"
#endif
