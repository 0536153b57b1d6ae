namespace breluna::engine {
void rows(PassContext& ctx) {
  auto gp = parser::ParseMillewinExport(ctx.in.docs.front().Testo);
  ctx.profile().Documenti = ctx.in.docs;
}
}  // namespace breluna::engine
