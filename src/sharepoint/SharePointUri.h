#pragma once
// The address parser of SharePoint document access. It splits a web address into its parts
// and puts them together again exactly as they were written: nothing is normalised, decoded or
// re-encoded on the way, except the user name and password, which are percent-decoded when an
// address is split and percent-encoded when one is built (so that "@", ":", "/" and "#" inside
// them never break the address).
//
//     https://user:pass@host:8443/sites/a/Shared%20Documents/x.xlsx?p=1#top
//     protocol="https" host="host" port="8443" path="/sites/a/Shared%20Documents/"
//     document="x.xlsx" params="p=1" fragment="top"

#include <QString>

namespace sharepoint {

class Uri
{
public:
    Uri() = default;
    // Never fails: a text without "://" has an empty protocol and host, and its whole text
    // (up to "?" or "#") is taken as path and document.
    explicit Uri(const QString &text);

    QString protocol;  // as written, without "://"
    QString userName;  // decoded
    QString password;  // decoded
    QString host;      // as written (an IPv6 address keeps its brackets)
    QString port;      // as written, empty when none
    QString path;      // begins and ends with "/" (just "/" when the address has no folder)
    QString document;  // the text after the last "/" of the path part
    QString params;    // after "?", without it
    QString fragment;  // after "#", without it

    // The address rebuilt: credentials (encoded) only when the user name is not empty, the
    // password and its ":" only when the password is not empty as well.
    QString fullUri(bool withFragment = true) const;
};

// Percent-encoding of credentials: everything but A-Z a-z 0-9 - . _ ~ becomes %XX of its
// UTF-8 bytes.
QString encodeCredential(const QString &text);
// Percent-decoding as UTF-8; a "%" not followed by two hexadecimal digits stays as it is.
QString percentDecode(const QString &text);

// Library addresses reach the program in more than one form: typed with the names as they
// are ("https://host/Shared Documents/Übersicht #1.xlsx"), percent-encoded
// ("https://host/Shared%20Documents/..."), or mixed; the names a folder listing gives are
// decoded. The program keeps each address in one form, the wire form, where every folder and
// document name is percent-encoded exactly once, so the same document always has the same
// text (for the file queue, working copies and backups) and goes on the wire as it is. What
// rows, reports, the window and logs show is the display form: the same address with its
// names decoded.
//
// A typed address has no fragment: a "#" belongs to the name it stands in. Its query ("?...")
// stays as written.

// A decoded folder or document name as it stands in a wire-form address: everything but
// A-Z a-z 0-9 - . _ ~ ! $ & ' ( ) * + , = : @ becomes %XX of its UTF-8 bytes.
QString encodePathName(const QString &name);
// A typed address in wire form: each name of its path decoded once, then encoded. Addresses
// already in wire form come back unchanged. Scheme, credentials and host stay as written.
QString wireAddress(const QString &typed);
// A display-form address (its names decoded) back in wire form, without decoding it first,
// so that a name holding "%41" stays that name.
QString wireAddressFromDisplay(const QString &display);
// The display form of a wire-form address: its path decoded. Credentials stay as they are;
// the caller takes them out.
QString displayAddress(const QString &wire);

} // namespace sharepoint
