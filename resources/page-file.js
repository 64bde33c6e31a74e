// Quvo: what runs before each page-tools file. It marks the file as run, for the
// application's look for parts the page lost, and gives the page-tools files the interface
// language. The application writes in the file's name and the language, each as a literal.
(window.__quvoR7Files = window.__quvoR7Files || {})[/*QUVO_FILE*/''] = 1;
window.__quvoR7Lang = /*QUVO_LANG*/'en';
