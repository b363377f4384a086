#pragma once
#include <QString>

// The measured side: plays `file` to its end through the application's player into an on-screen
// Qt Quick window of width x height, as the player page does (host window, native view, open,
// show), with the OpenGL or the software render API, or (no api given) with the application's own
// choice for this machine. Prints one "BENCH ..." counter line.
enum class ChildApi { Default, Software, OpenGl };
int runPlayerChild(int argc, char **argv, const QString &file, ChildApi api, int width, int height);
