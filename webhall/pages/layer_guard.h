// Included first by every header of webhall's pages layer: the layers below it (HTTP, hall) know
// no page.
#pragma once

#if defined(QMS_LAYER_WEBHALL_HTTP) || defined(QMS_LAYER_WEBHALL_HALL)
#error "the pages are above the hall and the HTTP layer, which do not include them"
#endif
