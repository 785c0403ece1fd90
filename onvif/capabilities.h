// (records added with their area)
