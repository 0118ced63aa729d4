#include "CMonitorDlg.h"
#include "ListArchive.h"
#include "LoopbackSockets.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {

QString writeList(const QTemporaryDir &dir, const QString &name, const CItemList &list)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(*ListArchive::write(list));
    return path;
}

QPushButton *button(QWidget &window, const QString &text)
{
    for (QPushButton *b : window.findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

} // namespace

class TestMonitorDlg : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void commandLineList_data();
    void commandLineList();

private:
    QTemporaryDir m_dir;
};

void TestMonitorDlg::commandLineList_data()
{
    QTest::addColumn<bool>("startAutomatically");
    QTest::newRow("start automatically") << true;
    QTest::newRow("no automatic start") << false;
}

void TestMonitorDlg::commandLineList()
{
    QFETCH(bool, startAutomatically);
    const LoopbackPort server = LoopbackPort::open(true);
    CItemList list;
    list.m_bStartAutomatically = startAutomatically;
    CItem connect;
    connect.m_strAddress = "127.0.0.1";
    connect.m_nPort = server.port;
    connect.m_bLastOk = 0;
    list.append(connect);
    CItem icmp;
    icmp.m_nKind = CItem::kindIcmp;
    icmp.m_strAddress = "127.0.0.1";
    icmp.m_bLastOk = 1;
    list.append(icmp);
    const QString path = writeList(m_dir, QStringLiteral("%1.hxl").arg(QTest::currentDataTag()), list);

    CMonitorDlg window;
    window.loadFromCommandLine(path);
    auto *view = window.findChild<QTreeWidget *>();
    QVERIFY(view);
    QCOMPARE(view->topLevelItemCount(), 2);
    // The view shows the stored flags until a cycle writes its results.
    QCOMPARE(view->topLevelItem(0)->text(0), QStringLiteral("127.0.0.1"));
    QCOMPARE(view->topLevelItem(0)->text(1), QString::number(server.port));
    QCOMPARE(view->topLevelItem(1)->text(1), QStringLiteral("ICMP"));
    QCOMPARE(view->topLevelItem(1)->text(2), QStringLiteral("Yes"));
    QCOMPARE(window.monitor().isMonitoring(), startAutomatically);
    QCOMPARE(button(window, QStringLiteral("S&tart"))->isEnabled(), !startAutomatically);
    QCOMPARE(button(window, QStringLiteral("St&op"))->isEnabled(), startAutomatically);
    if (startAutomatically) {
        // The first cycle starts at once and writes its result into row 0.
        QTRY_COMPARE_WITH_TIMEOUT(view->topLevelItem(0)->text(2), QStringLiteral("Yes"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!window.monitor().isCycleRunning(), 15000);
        QVERIFY(window.monitor().timerId() != 0);
    }
}

QTEST_MAIN(TestMonitorDlg)
#include "tst_monitordlg.moc"
