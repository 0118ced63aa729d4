/*
 * Checks how TransportSwitch chooses a transport from the scheme of a host, passes calls on to it
 * and relays its signals, and how PublishKinds labels and rewrites hosts. The switch is tested
 * with recording transports that add their calls to one shared list, so a single comparison covers
 * which transport was called, with what and in which order. The nested Switch registers two kinds
 * and keeps a pointer to each transport made, which lets a test emit signals from a chosen one.
 * The PublishKinds test needs no switch and works on host strings alone.
 */
#include "core/PublishKinds.h"
#include "core/TransportSwitch.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// A transport that records its calls under its own name and says what it
// is told to.
class RecordingTransport final : public FtpClient
{
public:
    // Keeps a reference to the caller's list, not a copy, so the list has to outlive the
    // transport.
    RecordingTransport(QString name, QStringList &calls)
        : m_name(std::move(name))
        , m_calls(calls)
    {
    }

    ConnectionState connectionState() const override { return state; }
    ProtocolState protocolState() const override { return ProtocolState::Base; }
    bool isBusy() const override { return false; }
    QString lastReply() const override { return m_name + QStringLiteral(" reply"); }
    QString connectionStateText() const override { return m_name + QStringLiteral(" state"); }
    QString kindName() const override { return m_name; }

    CallResult connectToHost(const QString &host) override
    {
        // The host is recorded just as received, which lets kindByScheme() see whether the switch
        // changed it on the way.
        m_calls << m_name + QStringLiteral(" connect ") + host;
        // Nothing here completes a connect, so the state stays Connecting until quit() or
        // cancel().
        state = ConnectionState::Connecting;
        return CallResult::success();
    }
    void setSecret(const QString &password) override { m_calls << m_name + QStringLiteral(" secret ") + password; }
    // The password is left out of the record; the secret has its own entry from setSecret().
    CallResult authenticate(const QString &user, const QString &) override
    {
        m_calls << m_name + QStringLiteral(" authenticate ") + user;
        return CallResult::success();
    }
    // Only the remote name is recorded, so the expected entry for putFile("l", "r") ends in "put
    // r".
    CallResult putFile(const QString &, const QString &remote) override
    {
        m_calls << m_name + QStringLiteral(" put ") + remote;
        return CallResult::success();
    }
    void quit() override
    {
        m_calls << m_name + QStringLiteral(" quit");
        state = ConnectionState::Disconnected;
    }
    void cancel() override
    {
        m_calls << m_name + QStringLiteral(" cancel");
        state = ConnectionState::Disconnected;
    }

    ConnectionState state = ConnectionState::Disconnected;

private:
    QString m_name;
    QStringList &m_calls;
};

} // namespace

class TestTransportSwitch : public QObject
{
    Q_OBJECT
private slots:
    void kindByScheme_data();
    void kindByScheme();
    void noticesOfTheCurrentKindOnly();
    void firstKindBeforeAnyConnect();
    void kindsOffered_data();
    void kindsOffered();

private:
    // FTP for no scheme and FTP's, the folder for file://.
    struct Switch
    {
        // Declared before transports, and so destroyed after it: the transports that the switch
        // holds write to this list by reference.
        QStringList calls;
        TransportSwitch transports;
        // Pointers without ownership, in order of creation. They are valid only as long as the
        // switch keeps its transports.
        QList<RecordingTransport *> made;
        Switch()
        {
            // FTP has to be registered first, because the first kind answers for the switch until
            // a connect picks another. The factories capture this, so a Switch must stay where it
            // was built.
            transports.addKind({QString(), QStringLiteral("ftp://"), QStringLiteral("ftpes://"), QStringLiteral("ftps://")},
                               [this] { return make(QStringLiteral("FTP")); });
            transports.addKind({QStringLiteral("file://")}, [this] { return make(QStringLiteral("folder")); });
        }
        std::unique_ptr<FtpClient> make(const QString &name)
        {
            auto t = std::make_unique<RecordingTransport>(name, calls);
            // The pointer is noted before the return hands ownership to the caller and leaves t
            // empty.
            made << t.get();
            return t;
        }
    };
};

void TestTransportSwitch::kindByScheme_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("kind"); // empty: refused at once
    QTest::addColumn<QString>("refusal");
    QTest::newRow("bare host") << "ftp.example.test" << "FTP" << "";
    // The colon before a port must not be taken for the end of a scheme; the same goes for the
    // colons of the IPv6 address below.
    QTest::newRow("host and port") << "127.0.0.1:2121" << "FTP" << "";
    QTest::newRow("IPv6 with port") << "[::1]:2121" << "FTP" << "";
    QTest::newRow("ftpes") << "ftpes://h" << "FTP" << "";
    // Schemes match in any case, although the kinds are registered in lower case.
    QTest::newRow("FTPS upper case") << "FTPS://h:990" << "FTP" << "";
    QTest::newRow("folder") << "file:///srv/www" << "folder" << "";
    QTest::newRow("folder upper case") << "FILE:///srv/www" << "folder" << "";
    QTest::newRow("unknown scheme") << "gopher://h" << "" << "Unsupported scheme in host \"gopher\"";
    // The form of the scheme is fine, but Switch adds no kind for it, so the refusal depends on
    // what was registered.
    QTest::newRow("kind not registered here") << "sftp://h:22" << "" << "Unsupported scheme in host \"sftp\"";
}

void TestTransportSwitch::kindByScheme()
{
    QFETCH(QString, host);
    QFETCH(QString, kind);
    QFETCH(QString, refusal);
    Switch s;
    // Set before any host is known, so the switch has to keep the secret until the scheme has
    // chosen the kind.
    s.transports.setSecret(QStringLiteral("pw"));
    const CallResult result = s.transports.connectToHost(host);
    if (kind.isEmpty()) {
        QVERIFY(!result);
        QCOMPARE(result.code, ComponentError::InvalidArgument);
        QCOMPARE(result.description, refusal);
        QCOMPARE(s.transports.connectionState(), ConnectionState::Disconnected);
        // Looks only for connect entries: no transport may have been asked to connect to a refused
        // host.
        QCOMPARE(s.calls.filter(QStringLiteral(" connect ")), QStringList());
        return;
    }
    QVERIFY(result);
    // The host goes to its kind as written, the secret before it.
    QCOMPARE(s.calls, (QStringList{kind + " secret pw", kind + " connect " + host}));
    QCOMPARE(s.transports.kindName(), kind);
    QCOMPARE(s.transports.connectionState(), ConnectionState::Connecting);
    QCOMPARE(s.transports.lastReply(), kind + " reply");
    QCOMPARE(s.transports.connectionStateText(), kind + " state");
    QVERIFY(s.transports.authenticate(QStringLiteral("u"), QStringLiteral("p")));
    QVERIFY(s.transports.putFile(QStringLiteral("l"), QStringLiteral("r")));
    s.transports.cancel();
    s.transports.quit();
    // The first two entries, secret and connect, were checked above; the rest must have reached
    // the same transport in the order called.
    QCOMPARE(s.calls.mid(2), (QStringList{kind + " authenticate u", kind + " put r", kind + " cancel", kind + " quit"}));
}

void TestTransportSwitch::noticesOfTheCurrentKindOnly()
{
    Switch s;
    // The spies watch the switch and not the transports, so they count only what it passes on.
    QSignalSpy errors(&s.transports, &FtpClient::error);
    QSignalSpy states(&s.transports, &FtpClient::stateChanged);
    QSignalSpy progress(&s.transports, &FtpClient::transferProgress);
    QVERIFY(s.transports.connectToHost(QStringLiteral("host")));
    s.transports.quit();
    QVERIFY(s.transports.connectToHost(QStringLiteral("file:///srv")));
    // The first connect made FTP and the second made the folder, which fixes the indexes used
    // below.
    QCOMPARE(s.made.size(), 2);
    RecordingTransport *ftp = s.made.at(0);
    RecordingTransport *folder = s.made.at(1);
    // A late notice of the kind left behind is not the run's any more.
    emit ftp->error(5, QStringLiteral("late"));
    emit ftp->stateChanged(6);
    emit folder->stateChanged(4);
    emit folder->transferProgress(FtpClient::TransferEnded, 42);
    emit folder->error(8, QStringLiteral("disk full"));
    // Five signals were sent, two by FTP and three by the folder. Only the folder's may arrive,
    // one in each spy: error "disk full", state 4 and progress 42.
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("disk full"));
    QCOMPARE(states.size(), 1);
    QCOMPARE(states.at(0).at(0).toInt(), 4);
    QCOMPARE(progress.size(), 1);
    QCOMPARE(progress.at(0).at(1).toLongLong(), qint64(42));
    // Each kind is made once and kept.
    s.transports.quit();
    // A different scheme from the first connect, but of the same kind, so the count of transports
    // stays at two.
    QVERIFY(s.transports.connectToHost(QStringLiteral("ftpes://host")));
    QCOMPARE(s.made.size(), 2);
    QCOMPARE(s.transports.kindName(), QStringLiteral("FTP"));
}

void TestTransportSwitch::firstKindBeforeAnyConnect()
{
    // Panel 1 shows the state text before the first run, as FTP's was.
    Switch s;
    // The text comes from the transport itself, so the first kind must be there to answer before
    // any connect.
    QCOMPARE(s.transports.connectionStateText(), QStringLiteral("FTP state"));
    QCOMPARE(s.transports.kindName(), QStringLiteral("FTP"));
    QVERIFY(s.transports.isIdle());
    // A connect refused for its scheme leaves the kind shown before.
    QVERIFY(!s.transports.connectToHost(QStringLiteral("x-y://h")));
    QCOMPARE(s.transports.kindName(), QStringLiteral("FTP"));
}

void TestTransportSwitch::kindsOffered_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("label");  // the kind the host shows as
    QTest::addColumn<bool>("ftpKind");   // the address probe may hold a line to it
    QTest::addColumn<QString>("asFolder");
    QTest::addColumn<QString>("asSftp");
    // Changing the kind replaces only the scheme; the port and path stay as they were.
    QTest::newRow("bare") << "ftp.example.test:21" << "FTP" << true << "file://ftp.example.test:21" << "sftp://ftp.example.test:21";
    QTest::newRow("ftp scheme") << "ftp://h" << "FTP" << true << "file://h" << "sftp://h";
    QTest::newRow("explicit") << "FTPES://h" << "FTPS explicit" << true << "file://h" << "sftp://h";
    QTest::newRow("implicit") << "ftps://h:990" << "FTPS implicit" << true << "file://h:990" << "sftp://h:990";
    QTest::newRow("sftp") << "sftp://h:2222" << "SFTP" << false << "file://h:2222" << "sftp://h:2222";
    QTest::newRow("davs") << "davs://h/dav/" << "WebDAV HTTPS" << false << "file://h/dav/" << "sftp://h/dav/";
    QTest::newRow("dav") << "dav://h:8080/" << "WebDAV HTTP" << false << "file://h:8080/" << "sftp://h:8080/";
    QTest::newRow("folder") << "file:///srv/www" << "Folder" << false << "file:///srv/www" << "sftp:///srv/www";
    // Here an unknown scheme counts as FTP, and the scheme is dropped on a change of kind.
    // TransportSwitch instead refuses such a host on connect.
    QTest::newRow("unknown scheme") << "gopher://h" << "FTP" << true << "file://h" << "sftp://h";
    // Surrounding spaces must neither hide the scheme nor end up in the rewritten host.
    QTest::newRow("spaces around") << "  davs://h/ " << "WebDAV HTTPS" << false << "file://h/" << "sftp://h/";
}

void TestTransportSwitch::kindsOffered()
{
    QFETCH(QString, host);
    QFETCH(QString, label);
    QFETCH(bool, ftpKind);
    QFETCH(QString, asFolder);
    QFETCH(QString, asSftp);
    const QList<PublishKinds::Kind> kinds = PublishKinds::all();
    // kindOf() gives a position in the list from all(), so it can be used as the index here.
    QCOMPARE(kinds.at(PublishKinds::kindOf(host)).label, label);
    QCOMPARE(PublishKinds::isFtpKind(host), ftpKind);
    QCOMPARE(PublishKinds::withKind(host, 6), asFolder);
    QCOMPARE(PublishKinds::withKind(host, 3), asSftp);
    // Plain FTP writes the host without a scheme.
    QCOMPARE(PublishKinds::withKind(asSftp, 0), asSftp.mid(7));
}

// No widget is created here, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestTransportSwitch)
#include "tst_transportswitch.moc"
