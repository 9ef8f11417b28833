/*
 * Builds, copies and tears down a Document: a text document it may own and two reference-counted
 * stores. A new Document holds one reference on each new store. clone() copies only the text and
 * takes another reference on both stores. The destructor drops those references and deletes the
 * text document unless attachToEditor() handed it to an editor.
 */
#include "document.h"

#include "imagestore.h"
#include "inerttextdocument.h"
#include "keystore.h"

#include <QTextFrame>
#include <QVariant>

Document::Document(QObject *parent)
    : keyStore(nullptr)
    , imageStore(nullptr)
    , textDocument(new InertTextDocument(parent))
    , ownsTextDocument(true)
{
    keyStore = new KeyStore;
    imageStore = new ImageStore;
}

Document::~Document()
{
    if (textDocument && ownsTextDocument)
        delete textDocument;
    if (keyStore)
        keyStore->deref();
    if (imageStore)
        imageStore->deref();
}

Document *Document::create(QObject *parent, QTextDocument **textDocumentOut)
{
    auto *document = new Document(parent);
    // Returns null, never a half-built document, when the text document or key store is missing.
    if (!document->textDocument || !document->keyStore) {
        delete document;
        return nullptr;
    }
    if (textDocumentOut)
        *textDocumentOut = document->textDocument;
    return document;
}

void Document::setNewPage(QTextDocument *text)
{
    text->setDocumentMargin(0);
    QTextFrameFormat page;
    page.setTopMargin(28);
    page.setRightMargin(32);
    page.setBottomMargin(32);
    page.setLeftMargin(32);
    text->rootFrame()->setFrameFormat(page);
}

Document *Document::clone() const
{
    auto *copy = new Document;
    copy->textDocument = textDocument->clone(textDocument->parent());
    copy->ownsTextDocument = true;
    copy->keyStore = keyStore;
    copy->imageStore = imageStore;
    keyStore->ref();
    imageStore->ref();
    return copy;
}

void Document::attachToEditor(QObject *editor)
{
    // Only an editor that took the text document may keep it alive.
    if (editor && editor->setProperty("document", QVariant::fromValue(textDocument)))
        ownsTextDocument = false;
}
