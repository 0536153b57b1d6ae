// The model floor may name the reports: it only holds them.
struct DocParsed;
