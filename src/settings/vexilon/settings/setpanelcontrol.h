#pragma once
// The settings menu's rules: its three groups of rows and the SetEvent each row sends.
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace vexilon::settings {

class SetPanelControl : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList mylistData READ mylistData CONSTANT)
    Q_PROPERTY(QStringList livelistData READ livelistData CONSTANT)
    Q_PROPERTY(QStringList aboutlistData READ aboutlistData CONSTANT)
    Q_PROPERTY(QString headerLine1 READ headerLine1 CONSTANT)
    Q_PROPERTY(QString headerLine2 READ headerLine2 CONSTANT)
public:
    explicit SetPanelControl(QObject* parent = nullptr);

    // The row labels, by the names the help answers use.
    static QStringList mylistData();
    static QStringList livelistData();
    static QStringList aboutlistData();
    QString headerLine1() const;
    QString headerLine2() const;

    // A tapped row of each group: sends SetEvent with the row's code. Any row of the
    // personal group opens the profile editor; out-of-range rows of the others send nothing.
    Q_INVOKABLE void mylistChange(int index);
    Q_INVOKABLE void livelistChange(int index);
    Q_INVOKABLE void aboutlistChange(int index);

    // The arrow picture for a screen density in dots per inch: "arrow16" for 160 dpi,
    // "arrow24" for 240, "arrow32" for 320, each taking the densities nearest to it.
    Q_INVOKABLE static QString arrowPicture(double dpi);
};

}  // namespace vexilon::settings
