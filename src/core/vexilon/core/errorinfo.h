#pragma once
#include <vexilon/core/record.h>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vexilon::core {

// A refusal with its reason. `_errorDescribe` is a null QString ("none") for a code without a message.
class ErrorInfo : public Record {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quint32 _errorCode READ errorCode WRITE setErrorCode NOTIFY errorCodeChanged)
    Q_PROPERTY(QString _errorDescribe READ errorDescribe WRITE setErrorDescribe NOTIFY errorDescribeChanged)

public:
    ErrorInfo();

    quint32 errorCode() const { return m_errorCode; }
    QString errorDescribe() const { return m_errorDescribe; }

    void setErrorCode(quint32 value);
    void setErrorDescribe(const QString& value);

signals:
    void errorCodeChanged();
    void errorDescribeChanged();

private:
    quint32 m_errorCode = 0;
    QString m_errorDescribe{};
};

}  // namespace vexilon::core
