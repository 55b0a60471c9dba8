/* phonebook.c - read, change and write back an entry of the local phone
 * book.
 *
 * The phone-book functions work on the device's store directly: nothing
 * goes to the daemon and each returns its answer at once. An entry is a
 * Mini-XML tree. Locking the book first keeps other processes from
 * changing the entry between the read and the write.
 *
 *   phonebook [ENTRY-ID]   (without an id, a new entry is made first)
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <ctel.h>
#include <mxml.h>

enum { kBook = 0 }; /* book 0 is also the local list 16 */

static int fail(const char *what, int32_t r) {
    fprintf(stderr, "%s failed (error 0x%08x)\n", what, (unsigned)r);
    return 1;
}

/* Prints the entry's name and numbers. */
static void print_entry(uint16_t id, mxml_node_t *tree) {
    mxml_node_t *name = mxmlFindElement(tree, tree, "name", NULL, NULL, MXML_DESCEND);
    const char *text = name != NULL ? mxmlGetOpaque(name) : NULL;
    printf("entry %u: %s\n", id, text != NULL ? text : "(no name)");
    for (mxml_node_t *n = mxmlFindElement(tree, tree, "number", NULL, NULL, MXML_DESCEND);
         n != NULL; n = mxmlFindElement(n, tree, "number", NULL, NULL, MXML_DESCEND)) {
        const char *type = mxmlElementGetAttr(n, "type");
        const char *number = mxmlGetOpaque(n);
        printf("  %s %s\n", type != NULL ? type : "-", number != NULL ? number : "");
    }
}

/* Writes a first version of the entry and returns its new id. */
static int32_t create_entry(uint16_t *id) {
    mxml_node_t *entry = mxmlNewElement(MXML_NO_PARENT, "entry");
    mxmlElementSetAttr(entry, "category", "Familie");
    mxmlNewOpaque(mxmlNewElement(entry, "name"), "Anna Berg");
    mxml_node_t *home = mxmlNewElement(entry, "number");
    mxmlElementSetAttr(home, "type", "home");
    mxmlNewOpaque(home, "5550100");
    *id = CTEL_NO_ENTRY; /* a new entry; the store picks its id */
    const int32_t r = ctel_Book_WriteReq(kBook, id, entry, 0);
    mxmlDelete(entry); /* the tree stays ours: the store keeps text */
    return r;
}

/* Sets the text of the number of the given type, adding it if missing. */
static void set_number(mxml_node_t *tree, const char *type, const char *number) {
    mxml_node_t *entry =
        mxmlGetType(tree) == MXML_ELEMENT && strcmp(mxmlGetElement(tree), "entry") == 0
            ? tree
            : mxmlFindElement(tree, tree, "entry", NULL, NULL, MXML_DESCEND);
    mxml_node_t *n = mxmlFindElement(tree, tree, "number", "type", type, MXML_DESCEND);
    if (n == NULL) {
        n = mxmlNewElement(entry, "number");
        mxmlElementSetAttr(n, "type", type);
    }
    mxml_node_t *text = mxmlGetFirstChild(n);
    if (text != NULL && mxmlGetType(text) == MXML_OPAQUE)
        mxmlSetOpaque(text, number);
    else
        mxmlNewOpaque(n, number);
}

int main(int argc, char **argv) {
    uint16_t id = argc > 1 ? (uint16_t)atoi(argv[1]) : (uint16_t)CTEL_NO_ENTRY;

    /* Wait up to two seconds if another process holds the book. */
    int32_t r = ctel_Book_Lock(kBook, 2000, 0, 0);
    if (r < 0) return fail("locking the book", r);

    if (id == CTEL_NO_ENTRY) {
        r = create_entry(&id);
        if (r < 0) {
            ctel_Book_Unlock(kBook, 0, 0, 0);
            return fail("creating the entry", r);
        }
        printf("created entry %u\n", id);
    }

    /* Read: the tree is ours to change and to delete. */
    mxml_node_t *tree = NULL;
    r = ctel_Book_EntryReq(kBook, id, &tree, 0);
    if (r < 0) {
        ctel_Book_Unlock(kBook, 0, 0, 0);
        return fail("reading the entry", r); /* CTEL_ERR_NOTFOUND: no such entry */
    }
    print_entry(id, tree);

    /* Modify and write back under the same id. Text is UTF-8 here; the
     * store keeps Latin-1. */
    set_number(tree, "home", "5550111");
    set_number(tree, "mobile", "5550177");
    r = ctel_Book_WriteReq(kBook, &id, tree, 0);
    mxmlDelete(tree);
    if (r < 0) {
        ctel_Book_Unlock(kBook, 0, 0, 0);
        return fail("writing the entry", r);
    }

    /* Read it again to show what the store now holds. */
    r = ctel_Book_EntryReq(kBook, id, &tree, 0);
    if (r >= 0) {
        printf("written back:\n");
        print_entry(id, tree);
        mxmlDelete(tree);
    }
    const int32_t count = ctel_Book_InfoReq(kBook, 0, 0, 0);
    if (count >= 0) printf("the book holds %d entries\n", (int)count);

    ctel_Book_Unlock(kBook, 0, 0, 0);
    return r < 0 ? fail("reading the entry again", r) : 0;
}
