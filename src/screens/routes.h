#pragma once
#include <QString>
#include <optional>

class Route;

// The route table: every page is made here, each with a fresh state object. Screens reach one
// another only through these factories, so no screen includes another screen's header.
namespace Routes {
Route *login(std::optional<QString> message = std::nullopt);
Route *registration();
Route *forgotPassword();
Route *home();
Route *devices();
} // namespace Routes
