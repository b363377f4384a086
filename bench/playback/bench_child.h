#pragma once
#include <QString>

// The measured side: plays `file` to its end through the application's player into an on-screen
// Qt Quick window of width x height, as the player page does (host window, native view, open,
// show), with the OpenGL or the software render API. Prints one "BENCH ..." counter line.
int runPlayerChild(int argc, char **argv, const QString &file, bool openGl, int width, int height);
