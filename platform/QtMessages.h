#pragma once

#include <QString>

// Qt writes its own notes ("XDG_RUNTIME_DIR not set", what a platform plugin
// cannot do) to standard error, in English, ahead of the program's own words.
// Each program says where they go instead; a fatal message is still printed
// there, and ends the program as Qt ends it. Called first in main, before the
// application exists.
namespace QtMessages {

// Takes each of Qt's debug, info, warning and critical messages as one line. It
// is called on whichever thread Qt speaks from, also before the application
// exists and after it is gone.
using Sink = void (*)(const QString& line);

// From now on Qt's messages go to `sink`; with none they are dropped.
void sendTo(Sink sink);

}  // namespace QtMessages
