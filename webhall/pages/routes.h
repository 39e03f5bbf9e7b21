// The hall's HTTP routes: the pages, their files and the requests they make, added to the
// gateway's route table.
#pragma once

#include "webhall/pages/layer_guard.h"

#include <string>

#include "webhall/http/route_table.h"
#include "webhall/pages/hall_services.h"

namespace webhall {

void AddRoutes(HallServices& hall, RouteTable& table);
// Sends the page file `file` of the page folder.
void SendPage(HallServices& hall, RouteCall& c, const std::string& file);

}  // namespace webhall
