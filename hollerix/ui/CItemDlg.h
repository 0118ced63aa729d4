#pragma once

#include "engine/TargetChecks.h"

#include <QDialog>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class CItem;
class IMessageBox;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class SpinEdit;

// The target editor: address, check kind and, for a connect, the port, which
// a service name can fill in; for an HTTP(S) check its URL and conditions,
// for an echo how many it sends and what loss and median it passes with.
// Close (or Enter) validates and writes the fields into the target; Escape
// leaves the target untouched.
class CItemDlg final : public QDialog
{
    Q_OBJECT
public:
    // The messages go to messages, or to message boxes over the editor.
    explicit CItemDlg(CItem &item, QWidget *parent = nullptr, IMessageBox *messages = nullptr);
    ~CItemDlg() override;

    // Shows the editor modally for item. The caller cannot tell how it was
    // closed.
    static void Edit(CItem &item, QWidget *parent);

    // The service list, in its order.
    static QStringList serviceNames();
    // The port a service name sets; empty for "Other" and unknown names.
    static std::optional<qint32> servicePort(const QString &name);

    void accept() override;

    // The kind buttons' ids: the list's kinds, and this one for HTTP(S).
    static constexpr int httpButtonId = 100;

private:
    // Reads the controls into the fields in their order, up to the first
    // that does not validate; that one gets the message and the focus.
    bool readFields();
    void showFields();
    void enableByKind();
    void onKindClicked();
    void onServiceActivated();

    CItem &m_item;
    IMessageBox *m_messages;
    std::unique_ptr<IMessageBox> m_ownMessages;

    QString m_strAddress;
    QString m_strServiceName;
    qint32 m_nPort = 0;
    qint32 m_nKind = -1;
    QString m_strUrl;
    // The numbers of the HTTP(S) and echo fields, in the order shown.
    struct NumberField
    {
        SpinEdit *box;
        qint32 TargetChecks::*field;
    };
    std::vector<NumberField> m_numbers;
    TargetChecks m_checks;

    QLineEdit *m_address = nullptr;
    QButtonGroup *m_kindGroup = nullptr;
    QRadioButton *m_icmp = nullptr;
    QRadioButton *m_connect = nullptr;
    QComboBox *m_service = nullptr;
    SpinEdit *m_port = nullptr;
    QRadioButton *m_http = nullptr;
    QGroupBox *m_httpGroup = nullptr;
    QLineEdit *m_url = nullptr;
    QLineEdit *m_statuses = nullptr;
    QLineEdit *m_keyword = nullptr;
    QCheckBox *m_keywordAbsent = nullptr;
    QCheckBox *m_verify = nullptr;
    QLineEdit *m_caFile = nullptr;
    QGroupBox *m_echoGroup = nullptr;
};
