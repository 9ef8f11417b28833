/*
 * Checks the life of a Document. Document::create builds a text document under the given parent,
 * plus a key store and an image store that each start with one reference. clone copies the text
 * into a new text document under the same parent, shares both stores and raises their counts.
 * Deleting a document drops its references and, unless attachToEditor has handed the text to an
 * editor, deletes its text too. Most tests hold documents in unique_ptr so deletion happens at
 * scope end, and they read refCount directly to see how many documents hold a store.
 */
#include "document.h"
#include "encryptitem.h"
#include "imagestore.h"
#include "keystore.h"

#include <QPointer>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

#include <memory>

class TestDocument : public QObject
{
    Q_OBJECT

private slots:
    void createMakesTextAndBothStores();
    void cloneCopiesTextAndSharesStores();
    void deletingTheCloneLeavesStoresWithOneReference();
    void itemsChangedThroughTheCloneShowInTheDocument();
    void lastDocumentReleasesTheStores();
    void textDocumentOutlivesDocumentOnceAttached();
    void documentDeletesItsTextUntilAttached();
    void imageStoreRecordsReferencedIds();
};

void TestDocument::createMakesTextAndBothStores()
{
    QObject parent;
    QTextDocument *text = nullptr;
    // The second argument is an out-parameter that receives the new text document.
    std::unique_ptr<Document> document(Document::create(&parent, &text));
    QVERIFY(document);
    QCOMPARE(text, document->textDocument);
    QCOMPARE(text->parent(), &parent);
    QVERIFY(document->keyStore && document->imageStore);
    QVERIFY(document->ownsTextDocument);
    QCOMPARE(document->keyStore->refCount.loadRelaxed(), 1);
    QCOMPARE(document->imageStore->refCount.loadRelaxed(), 1);

    // Both the parent and the out-parameter may be null, and a text document is still made.
    std::unique_ptr<Document> withoutOut(Document::create(nullptr, nullptr));
    QVERIFY(withoutOut && withoutOut->textDocument);
}

void TestDocument::cloneCopiesTextAndSharesStores()
{
    QObject parent;
    std::unique_ptr<Document> document(Document::create(&parent, nullptr));
    // Two paragraphs and a bold run, so the HTML comparison below shows that formatting is copied
    // along with the plain text.
    document->textDocument->setHtml(QStringLiteral("<p>one <b>two</b></p><p>three</p>"));
    std::unique_ptr<Document> copy(document->clone());
    QVERIFY(copy->textDocument != document->textDocument);
    QCOMPARE(copy->textDocument->parent(), &parent);
    QCOMPARE(copy->textDocument->toHtml(), document->textDocument->toHtml());
    QVERIFY(copy->ownsTextDocument);
    QCOMPARE(copy->keyStore, document->keyStore);
    QCOMPARE(copy->imageStore, document->imageStore);
    // Two documents now hold each store, so each count is 2.
    QCOMPARE(document->keyStore->refCount.loadRelaxed(), 2);
    QCOMPARE(document->imageStore->refCount.loadRelaxed(), 2);

    // The copy's text is its own.
    QTextCursor(copy->textDocument).insertText(QStringLiteral("x"));
    // The original is unchanged. In plain text the paragraph break reads as a newline and the bold
    // markup drops out.
    QCOMPARE(document->textDocument->toPlainText(), QStringLiteral("one two\nthree"));
}

void TestDocument::deletingTheCloneLeavesStoresWithOneReference()
{
    QObject parent;
    std::unique_ptr<Document> document(Document::create(&parent, nullptr));
    // QPointer clears itself when its QTextDocument is destroyed, so it can watch the clone's text
    // after the clone is gone.
    QPointer<QTextDocument> copyText;
    {
        std::unique_ptr<Document> copy(document->clone());
        copyText = copy->textDocument;
    }
    // The clone owned its text, so destroying the clone destroyed the text even though the text's
    // parent is still alive.
    QVERIFY(copyText.isNull());
    QCOMPARE(document->keyStore->refCount.loadRelaxed(), 1);
    QCOMPARE(document->imageStore->refCount.loadRelaxed(), 1);
}

void TestDocument::itemsChangedThroughTheCloneShowInTheDocument()
{
    std::unique_ptr<Document> document(Document::create(nullptr, nullptr));
    std::unique_ptr<Document> copy(document->clone());
    // The id is read from the returned item, so it can be looked up through the other document.
    EncryptItem *item = copy->keyStore->addItem(QStringLiteral("<p>a</p>"), 1);
    const int id = item->id;
    // Both documents hold the same store object, so the lookup through the original returns the
    // very same pointer.
    QCOMPARE(document->keyStore->findItem(id), item);
    copy->keyStore->removeItem(id);
    QCOMPARE(document->keyStore->findItem(id), nullptr);
}

void TestDocument::lastDocumentReleasesTheStores()
{
    // Run under the leak checker: the stores must go with the last document that holds them.
    auto *document = Document::create(nullptr, nullptr);
    // Filling both stores gives the leak checker something to report if the stores outlive the
    // last document.
    document->keyStore->addItem(QStringLiteral("<p>a</p>"), 1);
    document->imageStore->setReferenced(3);
    Document *copy = document->clone();
    // Deleting the original first leaves the clone as the only holder: the count falls to 1 and
    // the item is still there.
    delete document;
    QCOMPARE(copy->keyStore->refCount.loadRelaxed(), 1);
    QCOMPARE(copy->keyStore->items.size(), 1);
    delete copy;
}

void TestDocument::textDocumentOutlivesDocumentOnceAttached()
{
    // The editor is both the text's parent and the editor that receives the text.
    QTextEdit editor;
    QTextDocument *text = nullptr;
    auto *document = Document::create(&editor, &text);
    text->setPlainText(QStringLiteral("kept"));
    // Once the text is attached, the document no longer owns it, so deleting the document must
    // leave the text in the editor.
    document->attachToEditor(&editor);
    QVERIFY(!document->ownsTextDocument);
    QCOMPARE(editor.document(), text);
    delete document;
    QCOMPARE(editor.document(), text);
    QCOMPARE(editor.toPlainText(), QStringLiteral("kept"));
}

void TestDocument::documentDeletesItsTextUntilAttached()
{
    QObject parent;
    QTextDocument *text = nullptr;
    auto *document = Document::create(&parent, &text);
    QPointer<QTextDocument> watch(text);
    document->attachToEditor(&parent); // not an editor: it cannot take the text
    // The attach did not happen, so ownership stays with the document, and deleting it destroys
    // the text even though its parent lives on.
    QVERIFY(document->ownsTextDocument);
    delete document;
    QVERIFY(watch.isNull());
}

void TestDocument::imageStoreRecordsReferencedIds()
{
    // A store made directly starts with one reference, as the count after ref and deref shows.
    auto *store = new ImageStore;
    QVERIFY(store->referencedIds.isEmpty());
    store->setReferenced(4);
    store->setReferenced(4);
    store->setReferenced(2);
    // Ids are appended in call order, and duplicates are kept.
    QCOMPARE(store->referencedIds, (QList<int> {4, 4, 2}));
    // A negative id clears the list instead of being recorded.
    store->setReferenced(-1);
    QVERIFY(store->referencedIds.isEmpty());
    store->ref();
    store->deref();
    QCOMPARE(store->refCount.loadRelaxed(), 1);
    // Drops the only remaining reference. The store is never deleted with delete, so releasing it
    // is left to this call.
    store->deref();
}

QTEST_MAIN(TestDocument)
#include "tst_document.moc"
