#pragma once
// A fake SharePoint server for what only SharePoint does and no WebDAV server from the system
// can show: document libraries that require check-out, and the Lists web service. It speaks
// just enough WebDAV over HTTP (PROPFIND, GET, PUT, DELETE, MOVE with Basic sign-in on loopback) for
// the client's file operations; a PUT over a document of such a library is refused with 423
// unless the signed-in user has it checked out. The Lists service ("_vti_bin/Lists.asmx" below
// the site the test chooses, SOAP 1.2) answers GetListCollection (each folder directly below the
// site is a library), GetListItems, CheckOutFile, UndoCheckOut and CheckInFile; an unknown
// document gets a SOAP fault. It runs on its own thread, so a test may call the blocking client
// on the GUI thread. The journal records method, path (and SOAP operation) and status of every
// request, never a secret.

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QSemaphore>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>

namespace testsupport {

class FakeSharePointServer : public QThread
{
    Q_OBJECT
public:
    FakeSharePointServer(const QString &userName, const QString &password);
    ~FakeSharePointServer() override;

    // Starts listening on a free loopback port; waits until it does.
    bool startServer();
    QString baseUrl() const; // "http://127.0.0.1:PORT"
    QString baseUnc() const; // "\\127.0.0.1@PORT"

    // Content. Paths are server paths ("/sites/a/Lib/x.xlsx"); folders are implied by files
    // and by addFolder.
    void addFolder(const QString &path);
    void putFile(const QString &path, const QByteArray &content);
    QByteArray file(const QString &path) const;
    bool hasFile(const QString &path) const;
    // Every document below the folder requires check-out before it may be replaced.
    void requireCheckout(const QString &libraryPath);
    bool requiresCheckout(const QString &path) const;

    // Check-out state: the user a document is checked out to, empty when none.
    bool checkOut(const QString &path, const QString &user);
    bool undoCheckOut(const QString &path, const QString &user);
    bool checkIn(const QString &path, const QString &user, const QString &comment);
    QString checkedOutTo(const QString &path) const;
    QString lastCheckInComment(const QString &path) const;
    // Makes every further PUT of the path fail with the given status (0 ends that).
    void failPuts(const QString &path, int status);
    // The same, from the moment the document is checked out.
    void failPutsAfterCheckOut(const QString &path, int status);
    // The site whose "_vti_bin/Lists.asmx" answers ("/sites/a/"); empty: no Lists service.
    void setListsSite(const QString &sitePath);
    // The check-in type of the last check-in ("0", "1", "2").
    QString lastCheckInType(const QString &path) const;

    // Spoiled answers, for a client that must not take them for whole. `what` is a method
    // ("GET", "PROPFIND", "PUT", "MOVE", "DELETE") or an operation of the Lists service
    // ("CheckOutFile"); only successful answers are spoiled, every one from now on.
    enum class Cut {
        None,
        Length, // the status and a Content-Length, then half the body, then the connection ends
        Chunks, // the status and the first chunk of the body, then the connection ends
    };
    void cutAnswers(const QString &what, Cut how);
    // The body of each successful answer to `what` is this one instead.
    void replaceAnswers(const QString &what, const QByteArray &body);

    QStringList journal() const;
    void clearJournal();
    // A request of the journal by the test itself ("CHECKOUT /x" and the like).
    void note(const QString &line);

protected:
    void run() override;

private:
    friend class FakeConnection;
    struct Answer
    {
        Answer(int s = 200, const QByteArray &b = {}, const QByteArray &type = {}, const QList<QByteArray> &h = {})
            : status(s), body(b), contentType(type), headers(h)
        {
        }
        int status;
        QByteArray body;
        QByteArray contentType;
        QList<QByteArray> headers;
        QString operation; // of the Lists service
        Cut cut = Cut::None;
    };
    // The answer as the test asked it to be spoiled.
    Answer spoiled(const QByteArray &method, Answer answer) const;
    Answer handle(const QByteArray &method, const QString &path, const QHash<QByteArray, QByteArray> &headers,
                  const QByteArray &body);
    bool authorized(const QHash<QByteArray, QByteArray> &headers) const;
    Answer propfind(const QString &path, int depth) const;
    bool isFolder(const QString &path) const;
    Answer soap(const QString &path, const QByteArray &body);
    bool checkOutLocked(const QString &path, const QString &user);
    bool undoCheckOutLocked(const QString &path, const QString &user);
    bool checkInLocked(const QString &path, const QString &user, const QString &comment);

    QString m_user, m_password;
    mutable QMutex m_lock;
    QHash<QString, QByteArray> m_files;
    QSet<QString> m_folders;
    QStringList m_checkoutLibraries;
    QHash<QString, QString> m_checkedOut;
    QHash<QString, QString> m_comments;
    QHash<QString, int> m_failPuts;
    QHash<QString, int> m_failPutsAfterCheckOut;
    QHash<QString, QString> m_checkInTypes;
    QString m_listsSite;
    QHash<QString, Cut> m_cuts;
    QHash<QString, QByteArray> m_replacements;
    QStringList m_journal;
    int m_port = 0;
    QSemaphore m_ready;
};

} // namespace testsupport
