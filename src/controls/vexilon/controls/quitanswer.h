#pragma once
// How the quit confirmation (AlertPanel) answers: a QuitEvent on the process-wide channel.

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace vexilon::controls {

class QuitAnswer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    // Sends QuitEvent with `quit` (true: quit the application, false: stay).
    Q_INVOKABLE void send(bool quit);
};

}  // namespace vexilon::controls
