#pragma once

#include <QObject>
#include <QStringList>

class FtpClient;
class PopClient;
class TcpClient;

// Records a component's notices as text, in the order they arrive, with
// the values they carry (or, for the message count, the value the program
// would read at that moment). A notice that arrives while a call into the
// component is still running (inside a CallGuard) is recorded as
// "SYNCHRONOUS ..." so that tests can insist there are none.
class NoticeRecorder : public QObject
{
    Q_OBJECT
public:
    explicit NoticeRecorder(FtpClient *ftp);
    explicit NoticeRecorder(PopClient *pop);
    explicit NoticeRecorder(TcpClient *tcp);

    QStringList notices;
    bool inCall = false;

    bool contains(const QString &prefix) const;
    int count(const QString &prefix) const;
    QStringList matching(const QString &prefix) const;
    QStringList errors() const { return matching(QStringLiteral("error")); }
    QStringList synchronous() const { return matching(QStringLiteral("SYNCHRONOUS")); }
    void clear() { notices.clear(); }

    // Marks a call into the component for the duration of its scope.
    struct CallGuard
    {
        explicit CallGuard(NoticeRecorder &recorder)
            : m_recorder(recorder)
        {
            m_recorder.inCall = true;
        }
        ~CallGuard() { m_recorder.inCall = false; }
        NoticeRecorder &m_recorder;
    };

private:
    void record(const QString &notice);
};
