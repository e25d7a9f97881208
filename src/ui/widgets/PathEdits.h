#pragma once
// Edits of a folder or a file name with a browse button beside them. The text is the value;
// the button offers the dialog (through the dialog presenter) and puts the choice into the
// edit. A double click on the text is reported to the window, which opens the named item.

#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace widgets {

class TBrowseEdit : public QWidget
{
    Q_OBJECT
public:
    QString text() const;
    void setText(const QString &text);
    QLineEdit *lineEdit() const { return m_edit; }

Q_SIGNALS:
    void textChanged(const QString &text);
    void doubleClicked();

protected:
    explicit TBrowseEdit(QWidget *parent);
    // The dialog of the button: the chosen item, or empty when cancelled.
    virtual QString browse() = 0;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_edit;
    QToolButton *m_button;
};

// A folder.
class TDirectoryEdit : public TBrowseEdit
{
    Q_OBJECT
public:
    explicit TDirectoryEdit(QWidget *parent = nullptr);

protected:
    QString browse() override;
};

// A file name; the filter is in the program's "description|pattern|..." form.
class TFilenameEdit : public TBrowseEdit
{
    Q_OBJECT
public:
    explicit TFilenameEdit(QWidget *parent = nullptr);
    QString filter() const { return m_filter; }
    void setFilter(const QString &filter) { m_filter = filter; }

protected:
    QString browse() override;

private:
    QString m_filter = QStringLiteral("All files (*.*)|*.*");
};

} // namespace widgets
