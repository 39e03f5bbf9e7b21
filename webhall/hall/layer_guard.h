// Included first by every header of webhall's hall layer: the HTTP layer below it knows no hall.
#pragma once

#if defined(QMS_LAYER_WEBHALL_HTTP)
#error "webhall's HTTP layer knows no hall: it hands requests to a RouteTable"
#endif
