#pragma once

class ImageStore;
class KeyStore;
class QObject;
class QTextDocument;

// What the editor shows and storage reads and writes: the text with its two stores.
class Document
{
public:
    explicit Document(QObject *parent);
    ~Document();
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    // A new document owned by the caller, or null; its text document goes to *textDocumentOut.
    static Document *create(QObject *parent, QTextDocument **textDocumentOut);
    // The page of a new document: no document margin, the text 28 pixels below the top edge and
    // 32 from the others.
    static void setNewPage(QTextDocument *text);
    // A copy of the text that shares both stores; owned by the caller.
    Document *clone() const;
    // Hands the text document to the editor (a QTextEdit; core links no widgets, so it is set
    // through the editor's "document" property). From then on the Document never deletes it.
    void attachToEditor(QObject *editor);

    KeyStore *keyStore = nullptr;
    ImageStore *imageStore = nullptr;
    QTextDocument *textDocument = nullptr;
    bool ownsTextDocument = true;

private:
    Document() = default; // for clone(), which fills every field itself
};
