#pragma once
// The shared handler of the help and web commands: the help menu and its ribbon commands, the
// help panel's links, the language dialog's "More languages online..." link and the about
// box's buttons. The clicked component's "tag" property chooses what opens:
//
//   0  help contents            6  product home page     10  mailing-list subscription
//   1  release notes file       7  maker's web site      11  support e-mail
//   4  other products file      8  support page          12  chat support page
//   9  help index              13  languages page        14  "tell a friend" mail link
//
// Web pages carry the component's name as their tracking source.

#include "ui/EmailUtils.h"

#include <QString>

#include <functional>

class QObject;

// Opens a target (a file path or a web address); progressText is the translated "Opening
// ..." text of the action.
using TTagOpenCallback = std::function<void(const QString &progressText, const QString &target)>;

// Performs the action of Sender's tag. Tag 11 prepares the support e-mail only when
// emailCallback is given. Any other tag raises Exception "for tag %d of %s: %s" (the tag,
// the component's name and its class name).
void DoTagAction(QObject *Sender, const TTagOpenCallback &openCallback,
                 const TPrepareEmailAttachments &emailCallback = {});
