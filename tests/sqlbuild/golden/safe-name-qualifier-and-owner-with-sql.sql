SELECT 
  a.x
FROM 
  [q;DROP TABLE u].[o --].t a