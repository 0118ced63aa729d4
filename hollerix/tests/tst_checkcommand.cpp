#include "engine/CItem.h"
#include "ui/CheckCommand.h"

#include <QtTest>

// The lines "hollerix --check" prints: one per target, three fields split by
// tabs, whatever the address holds.
class TestCheckCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resultLine_data();
    void resultLine();
};

void TestCheckCommand::resultLine_data()
{
    QTest::addColumn<qint32>("kind");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<qint32>("port");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("connect") << qint32(CItem::kindConnect) << QByteArray("localhost") << 8080 << true
                             << QByteArray("localhost\t8080\tYes\n");
    QTest::newRow("ICMP") << qint32(CItem::kindIcmp) << QByteArray("127.0.0.1") << 80 << false
                          << QByteArray("127.0.0.1\tICMP\tNo\n");
    QTest::newRow("port in the address") << qint32(CItem::kindConnect) << QByteArray("[::1]:47801") << 80 << true
                                         << QByteArray("[::1]:47801\t47801\tYes\n");
    QTest::newRow("forged line") << qint32(CItem::kindConnect) << QByteArray("down\t80\tNo\nup") << 80 << true
                                 << QByteArray("down\\x0980\\x09No\\x0aup\t80\tYes\n");
    QTest::newRow("forged field") << qint32(CItem::kindIcmp) << QByteArray("a\tYes") << 80 << false
                                  << QByteArray("a\\x09Yes\tICMP\tNo\n");
    QTest::newRow("carriage return, NUL, DEL") << qint32(CItem::kindIcmp) << QByteArray("a\r\0\x7f", 4) << 80 << true
                                               << QByteArray("a\\x0d\\x00\\x7f\tICMP\tYes\n");
    QTest::newRow("backslash") << qint32(CItem::kindIcmp) << QByteArray("a\\x0a") << 80 << true
                               << QByteArray("a\\\\x0a\tICMP\tYes\n");
    QTest::newRow("8-bit bytes as they are") << qint32(CItem::kindIcmp) << QByteArray("h\xe9\xc3\xa9") << 80 << true
                                             << QByteArray("h\xe9\xc3\xa9\tICMP\tYes\n");
}

void TestCheckCommand::resultLine()
{
    QFETCH(qint32, kind);
    QFETCH(QByteArray, address);
    QFETCH(qint32, port);
    QFETCH(bool, ok);
    QFETCH(QByteArray, line);
    CItem item;
    item.m_nKind = kind;
    item.m_strAddress = address;
    item.m_nPort = port;
    QCOMPARE(CheckCommand::resultLine(item, ok), line);
    QCOMPARE(line.count('\n'), 1);
    QCOMPARE(line.count('\t'), 2);
}

QTEST_GUILESS_MAIN(TestCheckCommand)
#include "tst_checkcommand.moc"
