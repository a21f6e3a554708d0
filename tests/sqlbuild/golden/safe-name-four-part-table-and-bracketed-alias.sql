SELECT 
  [my_alias].x
FROM 
  srv.db.dbo.t [my_alias]