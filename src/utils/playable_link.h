#pragma once
#include <QString>
#include <optional>

// Only a web stream (http or https with a host) or an existing file of this machine is handed to
// the player; libmpv's own protocols (edl://, av://, file:// ...) never are.
bool isPlayableLink(const std::optional<QString> &link);
