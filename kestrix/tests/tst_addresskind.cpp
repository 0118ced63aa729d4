// Which addresses count as global, and so as what others can reach.

#include "core/AddressKind.h"

#include <QtTest>

class TestAddressKind : public QObject
{
    Q_OBJECT
private slots:
    void kinds_data();
    void kinds();
};

void TestAddressKind::kinds_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<AddressKind>("kind");
    QTest::newRow("10/8 low") << "10.0.0.0" << AddressKind::Private;
    QTest::newRow("10/8 high") << "10.255.255.255" << AddressKind::Private;
    QTest::newRow("below 172.16/12") << "172.15.255.255" << AddressKind::Global;
    QTest::newRow("172.16/12 low") << "172.16.0.1" << AddressKind::Private;
    QTest::newRow("172.16/12 high") << "172.31.255.254" << AddressKind::Private;
    QTest::newRow("above 172.16/12") << "172.32.0.1" << AddressKind::Global;
    QTest::newRow("192.168/16") << "192.168.1.20" << AddressKind::Private;
    QTest::newRow("192.169") << "192.169.0.1" << AddressKind::Global;
    QTest::newRow("below 100.64/10") << "100.63.255.255" << AddressKind::Global;
    QTest::newRow("100.64/10 low") << "100.64.0.1" << AddressKind::SharedSpace;
    QTest::newRow("100.64/10 high") << "100.127.255.254" << AddressKind::SharedSpace;
    QTest::newRow("above 100.64/10") << "100.128.0.1" << AddressKind::Global;
    QTest::newRow("169.254/16") << "169.254.9.9" << AddressKind::LinkLocal;
    QTest::newRow("loopback") << "127.0.0.1" << AddressKind::Loopback;
    QTest::newRow("loopback /8") << "127.200.0.3" << AddressKind::Loopback;
    QTest::newRow("0/8") << "0.0.0.0" << AddressKind::Unspecified;
    QTest::newRow("multicast") << "224.0.0.251" << AddressKind::NotUnicast;
    QTest::newRow("broadcast") << "255.255.255.255" << AddressKind::NotUnicast;
    // Addresses set aside for documentation and benchmarks are routable
    // in form; the tests' own networks use them as public addresses.
    QTest::newRow("198.18/15") << "198.18.5.1" << AddressKind::Global;
    QTest::newRow("TEST-NET-3") << "203.0.113.9" << AddressKind::Global;
    QTest::newRow("public v4") << "8.8.4.4" << AddressKind::Global;
    QTest::newRow("ULA fd00::/8") << "fd00::5" << AddressKind::UniqueLocal;
    QTest::newRow("ULA fc00::/7") << "fc12:3456::1" << AddressKind::UniqueLocal;
    QTest::newRow("link-local v6") << "fe80::1" << AddressKind::LinkLocal;
    QTest::newRow("link-local v6 with scope") << "fe80::1%eth0" << AddressKind::LinkLocal;
    QTest::newRow("::1") << "::1" << AddressKind::Loopback;
    QTest::newRow("::") << "::" << AddressKind::Unspecified;
    QTest::newRow("multicast v6") << "ff02::1" << AddressKind::NotUnicast;
    QTest::newRow("global v6") << "2001:db8::42" << AddressKind::Global;
    QTest::newRow("2a00 v6") << "2a00:1450:4001::200e" << AddressKind::Global;
    QTest::newRow("mapped private") << "::ffff:192.168.1.2" << AddressKind::Private;
    QTest::newRow("mapped global") << "::ffff:198.51.100.4" << AddressKind::Global;
    QTest::newRow("empty") << "" << AddressKind::Invalid;
    QTest::newRow("a name") << "example.org" << AddressKind::Invalid;
    QTest::newRow("html") << "<b>1.2.3.4</b>" << AddressKind::Invalid;
}

void TestAddressKind::kinds()
{
    QFETCH(QString, address);
    QFETCH(AddressKind, kind);
    QCOMPARE(addressKind(address), kind);
    QCOMPARE(isGlobalAddress(address), kind == AddressKind::Global);
    QVERIFY(!addressKindText(kind).isEmpty());
}

QTEST_GUILESS_MAIN(TestAddressKind)
#include "tst_addresskind.moc"
