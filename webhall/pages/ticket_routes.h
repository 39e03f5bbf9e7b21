// The routes of a visitor's phone: "/t/<token>", the ticket page, and "/t/<token>/qr.svg", the
// QR code of its address. A token is looked up in the database (on the statistics worker) the
// first time and remembered for the day; anything unknown, expired or not of a token's form gets
// the same plain 404 page, so that tokens cannot be told apart by guessing. Requests per address
// are limited.
#pragma once

#include "webhall/pages/layer_guard.h"

#include <cstddef>

#include "webhall/pages/routes.h"

namespace webhall {

void TicketRoute(HallServices& hall, RouteCall& call);
// POST /api/rate (token, score 1-5, remark): the visit's rating, sent on to the server; answered
// {"ok","result","msg"} with the server's result word and its Chinese text.
void RateRoute(HallServices& hall, RouteCall& call);

// A rating's remark: at most this many bytes of UTF-8.
inline constexpr std::size_t kRemarkBytes = 300;

}  // namespace webhall
