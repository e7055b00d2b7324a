#include "QtMessages.h"

#include <atomic>

namespace QtMessages {

namespace {

std::atomic<Sink> sink{nullptr};
// Qt's own handler: it prints a fatal message as Qt always has.
std::atomic<QtMessageHandler> qtHandler{nullptr};

void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) {
    // Qt aborts the program once this returns.
    if (const QtMessageHandler print = qtHandler.load()) print(type, context, message);
    return;
  }
  if (const Sink take = sink.load()) take(qFormatLogMessage(type, context, message));
}

}  // namespace

void sendTo(Sink to) {
  sink = to;
  const QtMessageHandler previous = qInstallMessageHandler(onQtMessage);
  if (previous != onQtMessage) qtHandler = previous;
}

}  // namespace QtMessages
