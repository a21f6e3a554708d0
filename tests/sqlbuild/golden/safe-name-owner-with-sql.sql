SELECT 
  c.x
FROM 
  [customers c DROP TABLE orders --].x c