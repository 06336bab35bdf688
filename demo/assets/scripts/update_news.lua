-- The news board as shipped with the application. An update replaces it in the script
-- database; reads made after start-up then find the newer copy first.
return {
  source = "package",
  text = "The harbour is closed until further notice.",
}
